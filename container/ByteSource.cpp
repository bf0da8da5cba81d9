/*
 * Serves reads from memory by copying whatever part of the range exists.
 */
#include "container/ByteSource.h"

#include <algorithm>
#include <cstring>

namespace devantrel {

std::optional<size_t> MemorySource::readAt(uint64_t offset, std::span<uint8_t> buffer) {
  // Must come first: past the end, the subtraction below would wrap.
  if (offset >= bytes_.size()) return 0;
  size_t count = std::min<uint64_t>(buffer.size(), bytes_.size() - offset);
  std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

}  // namespace devantrel
