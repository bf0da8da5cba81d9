// The text scan's block walk with SSE2: a block as four 16-byte vectors.
#include <emmintrin.h>

#include "objects/TextScanBlocks.h"
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

// Supplies the block walk with its two operations on 64 bytes: classify turns them into masks with
// one bit a byte, and copy moves them whole, while walkBlocks, instantiated with this type, drives
// the scan.
struct Sse2 {
  static uint64_t bits(__m128i v, int k) {
    // Quarter k fills bits 16k to 16k + 15, so byte 5 of quarter 2 is bit 37.
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(v))} << (16 * k);
  }
  static BlockMasks classify(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128(), tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'),
                  at = _mm_set1_epi8('@'), digit0 = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    BlockMasks m{};
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i ats = _mm_cmpeq_epi8(v, at);
      const __m128i offset = _mm_sub_epi8(v, digit0);
      m.nul |= bits(_mm_cmpeq_epi8(v, zero), k);
      m.stops |= bits(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)), k);
      m.at |= bits(ats, k);
      // SSE2 orders bytes only as signed, so an unsigned offset of at most 9 is found by
      // min(offset, 9) == offset: '7' gives 7 and passes, '/' wraps to 255 and fails.
      m.digits |= bits(_mm_cmpeq_epi8(_mm_min_epu8(offset, nine), offset), k);
    }
    return m;
  }
  // Always reads and writes all 64 bytes, however few the caller keeps, so both sides need that
  // much room.
  static void copy(char* out, const uint8_t* from) {
    for (int k = 0; k < 4; ++k) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * k)));
    }
  }
};

}  // namespace

TextScanned scanTextSse2(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                         char* out) {
  return walkBlocks<Sse2>(in, stop, readable, out);
}

}  // namespace devantrel
