#include "container/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace devantrel {

ByteReader::ByteReader(ByteSource& source, size_t bufferSize)
    : source_(source), buffer_(std::max<size_t>(bufferSize, 16)) {}

bool ByteReader::fill() {
  if (pos_ >= knownEnd_) return false;
  bufferStart_ = pos_;
  bufferLength_ = source_.readAt(pos_, buffer_);
  if (bufferLength_ < buffer_.size()) knownEnd_ = pos_ + bufferLength_;
  return bufferLength_ != 0;
}

int ByteReader::readByteSlow() {
  if (!fill()) return -1;
  return buffer_[pos_++ - bufferStart_];
}

uint16_t ByteReader::readBE16() {
  // The first byte as a full int, so -1 would have all bits set; a missing
  // second byte makes the whole value 0xFFFF.
  int b0 = readByte();
  int b1 = readByte();
  if (b1 < 0) return 0xFFFF;
  return static_cast<uint16_t>((static_cast<uint32_t>(b0) << 8) | static_cast<uint32_t>(b1));
}

uint32_t ByteReader::readBE32() {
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
    size_t offset = pos_ - bufferStart_;
    size_t count = std::min(out.size() - copied, bufferLength_ - offset);
    std::memcpy(out.data() + copied, buffer_.data() + offset, count);
    copied += count;
    pos_ += count;
  }
  return copied;
}

std::span<const uint8_t> ByteReader::takeRun(const StopTable& stops) {
  if (!buffered() && !fill()) return {};
  const uint8_t* begin = buffer_.data() + (pos_ - bufferStart_);
  const uint8_t* end = buffer_.data() + bufferLength_;
  const uint8_t* p = begin;
  while (p != end && !stops[*p]) ++p;
  pos_ += static_cast<uint64_t>(p - begin);
  return {begin, p};
}

}  // namespace devantrel
