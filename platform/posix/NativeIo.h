// POSIX's handles and whole I/O (platform/NativeIo.h): a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace devantrel {

using NativeHandle = int;
inline constexpr NativeHandle kNoHandle = -1;

// Positioned reads (pread).
std::optional<size_t> readAt(NativeHandle fd, uint64_t offset, std::span<uint8_t> buffer);
bool writeAll(NativeHandle fd, std::span<const char> bytes);

}  // namespace devantrel
