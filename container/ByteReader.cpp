#include "container/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace devantrel {

ByteReader::ByteReader(ByteSource& source, size_t bufferSize) : source_(source) {
  for (Buffer& b : buffers_) b.bytes.resize(std::max<size_t>(bufferSize, 16));
  data_ = buffers_[current_].bytes.data();
}

bool ByteReader::fill() {
  Buffer& other = buffers_[1 - current_];
  bool holds = pos_ >= other.start && pos_ - other.start < other.length;
  if (!holds) {
    if (pos_ >= knownEnd_) return false;
    other.start = pos_;
    other.length = source_.readAt(pos_, other.bytes);
    if (other.length < other.bytes.size()) knownEnd_ = pos_ + other.length;
    if (other.length == 0) return false;
  }
  current_ = 1 - current_;
  data_ = other.bytes.data();
  bufferStart_ = other.start;
  bufferLength_ = other.length;
  return true;
}

int ByteReader::readByteSlow() {
  if (!fill()) return -1;
  return data_[pos_++ - bufferStart_];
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
    size_t offset = pos_ - bufferStart_;
    size_t count = std::min(out.size() - copied, bufferLength_ - offset);
    std::memcpy(out.data() + copied, data_ + offset, count);
    copied += count;
    pos_ += count;
  }
  return copied;
}

std::span<const uint8_t> ByteReader::takeRun(const StopTable& stops) {
  if (!buffered() && !fill()) return {};
  const uint8_t* begin = data_ + (pos_ - bufferStart_);
  const uint8_t* end = data_ + bufferLength_;
  const uint8_t* p = begin;
  while (p != end && !stops[*p]) ++p;
  pos_ += static_cast<uint64_t>(p - begin);
  return {begin, p};
}

std::span<const uint8_t> ByteReader::takeRun(const StopBytes& stops) {
  if (!buffered() && !fill()) return {};
  const uint8_t* begin = data_ + (pos_ - bufferStart_);
  const uint8_t* end = data_ + bufferLength_;
  const uint8_t* p = begin;
  // Eight bytes at a time while eight remain; the first stop byte among them
  // is the lowest marked byte in memory order.
  for (; end - p >= 8; p += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    uint64_t marks = stops.match(word);
    if (marks != 0) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                           : std::countl_zero(marks);
      p += bit / 8;
      pos_ += static_cast<uint64_t>(p - begin);
      return {begin, p};
    }
  }
  while (p != end && !stops.contains(*p)) ++p;
  pos_ += static_cast<uint64_t>(p - begin);
  return {begin, p};
}

}  // namespace devantrel
