// The one reader of an input database's bytes.
//
// Every read of the input goes through a ByteReader. Reads never fail: at or
// past the end of the input they give fixed values, documented on each read.
// The reader keeps two buffers of input bytes, the one around the current
// position and the one it was in before, so that seeks and set-backs within
// either cost no read of the source. Two, because a conversion goes back and
// forth between the record list and the records.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "container/ByteSource.h"

namespace devantrel {

// One to four byte values that end a run of bytes copied as they are; runs
// are scanned sixteen bytes at a time.
class StopBytes {
 public:
  consteval StopBytes(std::initializer_list<uint8_t> bytes) {
    if (bytes.size() == 0 || bytes.size() > kMax) throw "one to four stop bytes";
    // Unused places repeat the first byte, so every place can be tested.
    size_t i = 0;
    for (uint8_t b : bytes) bytes_[i++] = b;
    for (; i < kMax; ++i) bytes_[i] = *bytes.begin();
    for (i = 0; i < kMax; ++i) lanes_[i].fill(bytes_[i]);
  }

  bool contains(uint8_t c) const {
    return c == bytes_[0] || c == bytes_[1] || c == bytes_[2] || c == bytes_[3];
  }

  // Copies the bytes of [p, end) up to the first stop byte among them to
  // `out` and returns where that byte is (`end` when there is none). Up to
  // fifteen bytes beyond the run may be written to `out` as well.
  const uint8_t* copyUntilStop(const uint8_t* p, const uint8_t* end, char* out) const {
#ifdef __SSE2__
    const __m128i s0 = lane128(0), s1 = lane128(1), s2 = lane128(2), s3 = lane128(3);
    for (; end - p >= 16; p += 16, out += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
      __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, s0), _mm_cmpeq_epi8(v, s1)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, s2), _mm_cmpeq_epi8(v, s3)));
      if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
        return p + std::countr_zero(mask);
      }
    }
#endif
    for (; p != end && !contains(*p); ++p) *out++ = static_cast<char>(*p);
    return p;
  }

 private:
  static constexpr size_t kMax = 4;
#ifdef __SSE2__
  __m128i lane128(size_t i) const {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes_[i].data()));
  }
#endif

  std::array<uint8_t, kMax> bytes_{};
  std::array<std::array<uint8_t, 16>, kMax> lanes_{};
};

class ByteReader {
 public:
  // A position that lies past the end of every input.
  static constexpr uint64_t kPastEnd = std::numeric_limits<int64_t>::max();

  explicit ByteReader(ByteSource& source, size_t bufferSize = 64 * 1024);

  // The next byte as 0 to 255; -1 at or past the end of the input, where the
  // position stays, so every later call gives -1 again until a seek.
  int readByte() {
    if (buffered()) {
      return data_[pos_++ - bufferStart_];
    }
    return readByteSlow();
  }

  // Two bytes, the first most significant. 0xFFFF when the second of them
  // lies past the end (and so whenever the first does).
  uint16_t readBE16() {
    if (buffered(2)) {
      const uint8_t* p = data_ + (pos_ - bufferStart_);
      pos_ += 2;
      return static_cast<uint16_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]});
    }
    return readBE16Slow();
  }

  // Four bytes, the first most significant; each byte past the end counts as
  // 0xFF in its own place, so a read at the end gives 0xFFFFFFFF.
  uint32_t readBE32() {
    if (buffered(4)) {
      const uint8_t* p = data_ + (pos_ - bufferStart_);
      pos_ += 4;
      return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    return readBE32Slow();
  }

  // Copies up to out.size() bytes from the position on into `out` and returns
  // how many there were before the end; the rest of `out` is left as it was.
  size_t readBlock(std::span<uint8_t> out) {
    if (buffered(out.size())) {
      std::memcpy(out.data(), data_ + (pos_ - bufferStart_), out.size());
      pos_ += out.size();
      return out.size();
    }
    return readBlockSlow(out);
  }

  // Lends the bytes buffered from the position on, filling the buffer first
  // when it holds none of them; empty only at or past the end of the input.
  // The position stays where it is until advance() moves it past the bytes
  // the caller has used. The span stays valid until the next call on the
  // reader but advance().
  std::span<const uint8_t> window() {
    if (!buffered() && !fill()) return {};
    return {data_ + (pos_ - bufferStart_), bufferLength_ - static_cast<size_t>(pos_ - bufferStart_)};
  }
  void advance(size_t count) { pos_ += count; }

  uint64_t position() const { return pos_; }
  // Seeks from the start of the input; positions past the end are allowed.
  void seek(uint64_t position) { pos_ = position; }
  // Seeks forward from the current position.
  void skip(uint64_t count) { pos_ = count > kPastEnd - pos_ ? kPastEnd : pos_ + count; }
  // Gives back the byte just read, which must not have been past the end.
  void unreadByte() { --pos_; }

 private:
  // Whether the `count` bytes from the position on are in the current buffer.
  bool buffered(size_t count = 1) const {
    return pos_ >= bufferStart_ && pos_ - bufferStart_ + count <= bufferLength_;
  }
  int readByteSlow();
  uint16_t readBE16Slow();
  uint32_t readBE32Slow();
  size_t readBlockSlow(std::span<uint8_t> out);
  // Makes the buffer holding the position the current one, filling the one
  // used longest ago from the position on when neither holds it; false when
  // nothing lies there. Kept out of line, off the paths that find their
  // bytes buffered.
  [[gnu::noinline]] bool fill();

  struct Buffer {
    std::vector<uint8_t> bytes;
    uint64_t start = 0;
    size_t length = 0;
  };

  ByteSource& source_;
  std::array<Buffer, 2> buffers_;
  size_t current_ = 0;  // the index of the current buffer; the other was used before
  // The current buffer's bytes and place, kept here for the inline reads.
  const uint8_t* data_ = nullptr;
  uint64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  uint64_t pos_ = 0;
  // The lowest position known to lie at the end of the input; reads from
  // there on give the past-end values without asking the source again.
  uint64_t knownEnd_ = kPastEnd;
};

}  // namespace devantrel
