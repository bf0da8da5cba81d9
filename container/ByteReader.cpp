#include "container/ByteReader.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
  if (!buffered() && !fill()) [[unlikely]] return {};
  const uint8_t* begin = data_ + (pos_ - bufferStart_);
  const uint8_t* end = data_ + bufferLength_;
  const uint8_t* p = begin;
#ifdef __SSE2__
  // Sixteen bytes at a time while sixteen remain: bit k of the mask marks
  // byte k as a stop byte.
  auto lane = [&](size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(stops.lane(i)));
  };
  const __m128i s0 = lane(0), s1 = lane(1), s2 = lane(2), s3 = lane(3);
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      p += std::countr_zero(mask);
      pos_ += static_cast<uint64_t>(p - begin);
      return {begin, p};
    }
  }
#endif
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

size_t ByteReader::copyRun(const StopBytes& stops, std::span<char> out) {
  if (!buffered() && !fill()) [[unlikely]] return 0;
  const uint8_t* begin = data_ + (pos_ - bufferStart_);
  const uint8_t* p = begin;
  const uint8_t* end = begin + std::min(bufferLength_ - (pos_ - bufferStart_), out.size());
  char* d = out.data();
  // Whole words are copied as they are looked at; a stop byte among them
  // ends the run there, and the bytes copied after it are not counted.
  size_t stopAt = 0;
#ifdef __SSE2__
  auto lane = [&](size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(stops.lane(i)));
  };
  const __m128i s0 = lane(0), s1 = lane(1), s2 = lane(2), s3 = lane(3);
  for (; end - p >= 16; p += 16, d += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
      stopAt = static_cast<size_t>(p - begin) + static_cast<size_t>(std::countr_zero(mask));
      pos_ += stopAt;
      return stopAt;
    }
  }
#endif
  for (; end - p >= 8; p += 8, d += 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    std::memcpy(d, &word, sizeof word);
    uint64_t marks = stops.match(word);
    if (marks != 0) {
      int bit = std::endian::native == std::endian::little ? std::countr_zero(marks)
                                                           : std::countl_zero(marks);
      stopAt = static_cast<size_t>(p - begin) + static_cast<size_t>(bit / 8);
      pos_ += stopAt;
      return stopAt;
    }
  }
  for (; p != end && !stops.contains(*p); ++p) *d++ = static_cast<char>(*p);
  stopAt = static_cast<size_t>(p - begin);
  pos_ += stopAt;
  return stopAt;
}

}  // namespace devantrel
