#include "container/ByteReader.h"

#include <algorithm>
#include <cstring>

namespace devantrel {

ByteReader::ByteReader(ByteSource& source, size_t bufferSize) : source_(source) {
  for (Buffer& b : buffers_) b.bytes.resize(std::max<size_t>(bufferSize, 16));
  data_ = buffers_[current_].bytes.data();
}

bool ByteReader::fill() {
  // Reading on past the end of the current buffer refills that buffer, so
  // the other keeps the place the reads came from (the record list); any
  // other move goes to the other buffer, filled anew unless it holds the
  // position.
  size_t next = pos_ == bufferStart_ + bufferLength_ ? current_ : 1 - current_;
  Buffer& b = buffers_[next];
  bool holds = pos_ >= b.start && pos_ - b.start < b.length;
  if (!holds) {
    if (pos_ >= knownEnd_) return false;
    b.start = pos_;
    b.length = source_.readAt(pos_, b.bytes);
    if (b.length < b.bytes.size()) knownEnd_ = pos_ + b.length;
    if (b.length == 0) {
      if (next == current_) {
        bufferStart_ = pos_;
        bufferLength_ = 0;
      }
      return false;
    }
  }
  current_ = next;
  data_ = b.bytes.data();
  bufferStart_ = b.start;
  bufferLength_ = b.length;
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

size_t ByteReader::readBlockSlow(std::span<uint8_t> out) {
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

}  // namespace devantrel
