// Writing all of a block through a descriptor: the output, the console.
#pragma once

#include <span>

namespace devantrel {

// Writes all of `bytes` to `fd`, going on after partial writes and
// interruptions; false when a write fails.
bool writeAll(int fd, std::span<const char> bytes);

}  // namespace devantrel
