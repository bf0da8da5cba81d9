#include "container/ByteReader.h"

#include <algorithm>

namespace devantrel {

ByteReader::ByteReader(ByteSource& source, size_t bufferSize)
    : source_(source), buffer_(std::max<size_t>(bufferSize, 1)) {}

bool ByteReader::fill() {
  bufferStart_ = pos_;
  bufferLength_ = 0;
  if (pos_ >= knownEnd_) return false;
  std::optional<size_t> got = source_.readAt(pos_, buffer_);
  if (!got) {
    // A failed read ends the input where it happened.
    failed_ = true;
    knownEnd_ = pos_;
    return false;
  }
  bufferLength_ = *got;
  if (bufferLength_ < buffer_.size()) knownEnd_ = pos_ + bufferLength_;
  return bufferLength_ != 0;
}

int ByteReader::readByteSlow() {
  if (!fill()) return -1;
  return buffer_[pos_++ - bufferStart_];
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
    if (!buffered() && !fill()) break;
    size_t count = std::min(out.size() - copied, bufferLength_ - static_cast<size_t>(pos_ - bufferStart_));
    std::memcpy(out.data() + copied, at(), count);
    copied += count;
    pos_ += count;
  }
  return copied;
}

}  // namespace devantrel
