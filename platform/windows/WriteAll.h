// Writing all of a block through a handle: the output, the console.
#pragma once

#include <span>

#include "platform/windows/NativeHandle.h"

namespace devantrel {

// Writes all of `bytes` to the file `handle` (a HANDLE), going on after
// partial writes; false when a write fails.
bool writeAll(NativeHandle handle, std::span<const char> bytes);

}  // namespace devantrel
