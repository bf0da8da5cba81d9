#include "container/ByteReader.h"

#include <algorithm>

namespace devantrel {

ByteReader::ByteReader(ByteSource& source, size_t bufferSize)
    : source_(source),
      // Left unset, as reads fill it (the emscripten C++ library has no
      // make_unique_for_overwrite).
      storage_(new uint8_t[std::max(bufferSize, kMinBufferSize)]),
      buffer_(storage_.get(), std::max(bufferSize, kMinBufferSize)),
      next_(buffer_.data()),
      end_(buffer_.data()) {}

bool ByteReader::fill() {
  const uint64_t from = position();
  bufferStart_ = from;
  next_ = end_ = buffer_.data();
  if (from >= knownEnd_) return false;
  // Once met, the end stays where it was, however the source grows: no
  // read reaches past it.
  std::span<uint8_t> room(buffer_);
  if (knownEnd_ - from < room.size()) room = room.first(static_cast<size_t>(knownEnd_ - from));
  std::optional<size_t> got = source_.readAt(from, room);
  if (!got) {
    // A failed read ends the input where it happened.
    failed_ = true;
    knownEnd_ = from;
    return false;
  }
  end_ = buffer_.data() + *got;
  if (*got < room.size()) knownEnd_ = from + *got;
  return *got != 0;
}

int ByteReader::readByteSlow() {
  if (!fill()) return -1;
  return *next_++;
}

uint16_t ByteReader::readBE16Slow() {
  // The first byte as a full int, so -1 would have all bits set; a missing
  // second byte makes the whole value 0xFFFF.
  int b0 = readByte();
  int b1 = readByte();
  if (b1 < 0) return 0xFFFF;
  return static_cast<uint16_t>((static_cast<uint32_t>(b0) << 8) | static_cast<uint32_t>(b1));
}

uint32_t ByteReader::readBE32Slow() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value = (value << 8) | (static_cast<uint32_t>(readByte()) & 0xFF);
  }
  return value;
}

size_t ByteReader::readBlock(std::span<uint8_t> out) {
  size_t copied = 0;
  while (copied < out.size()) {
    if (next_ == end_ && !fill()) break;
    size_t count = std::min(out.size() - copied, static_cast<size_t>(end_ - next_));
    std::memcpy(out.data() + copied, next_, count);
    copied += count;
    next_ += count;
  }
  return copied;
}

}  // namespace devantrel
