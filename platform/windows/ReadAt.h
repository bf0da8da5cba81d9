// Reading a file handle at a position: what the input file is read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/windows/NativeHandle.h"

namespace devantrel {

// Copies up to buffer.size() bytes of the file `handle` (a HANDLE) from
// `offset` on, the position riding in each read, so that no shared file
// position plays a part. Answers as ByteSource::readAt does: how many bytes
// were copied (fewer only at the end), or nothing when a read failed.
std::optional<size_t> readAt(NativeHandle handle, uint64_t offset, std::span<uint8_t> buffer);

}  // namespace devantrel
