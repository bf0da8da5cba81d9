// The scan of a text string for the bytes that are not copied as they are,
// sixteen bytes at a time where the machine has SSE2. Used only by the text
// block writer (TextBlock.cpp); the text benchmark (bench/run.sh, the text
// and references shapes) is what justifies it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

}  // namespace devantrel
