// Reading a descriptor at a position: what the input file is read with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace devantrel {

// Copies up to buffer.size() bytes of `fd` from `offset` on with positioned
// reads, so that no shared file position plays a part, going on after
// partial reads and interruptions. Answers as ByteSource::readAt does: how
// many bytes were copied (fewer only at the end), or nothing when a read
// failed.
std::optional<size_t> readAt(int fd, uint64_t offset, std::span<uint8_t> buffer);

}  // namespace devantrel
