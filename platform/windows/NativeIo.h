// Windows' handles and whole I/O (platform/NativeIo.h): a HANDLE (a
// pointer), kNoHandle being INVALID_HANDLE_VALUE, without <windows.h> in
// every file that names one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace devantrel {

using NativeHandle = void*;
inline const NativeHandle kNoHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

// The position rides in each read (an OVERLAPPED offset).
std::optional<size_t> readAt(NativeHandle handle, uint64_t offset, std::span<uint8_t> buffer);
bool writeAll(NativeHandle handle, std::span<const char> bytes);

}  // namespace devantrel
