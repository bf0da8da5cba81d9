// The text scan with AVX2: a block as two 32-byte vectors, expanded by
// byte shuffles where it holds inline references (TextScanShuffles.h),
// walked by its stops elsewhere.
#include <immintrin.h>

#include "objects/TextScanPaths.h"
#include "objects/TextScanShuffles.h"

namespace devantrel {
namespace {

// All ones in each byte of the block whose bit is set in `bits`, half by half.
struct Spread {
  __m256i all;
  explicit Spread(uint64_t bits) : all(_mm256_set1_epi64x(static_cast<int64_t>(bits))) {}
  __m256i half(int h) const {
    const __m256i index = h == 0 ? _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                    2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3)
                                 : _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5,
                                                    6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201));
    return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(all, index), bit), bit);
  }
};

struct Avx2 {
  static uint64_t bits(__m256i v, int k) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))} << (32 * k);
  }
  static BlockMasks classify(const uint8_t* p) {
    const __m256i zero = _mm256_setzero_si256(), tab = _mm256_set1_epi8('\t'),
                  cr = _mm256_set1_epi8('\r'), at = _mm256_set1_epi8('@'),
                  digit0 = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    BlockMasks m{};
    for (int k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      const __m256i ats = _mm256_cmpeq_epi8(v, at);
      const __m256i offset = _mm256_sub_epi8(v, digit0);
      m.nul |= bits(_mm256_cmpeq_epi8(v, zero), k);
      m.stops |= bits(_mm256_or_si256(_mm256_cmpeq_epi8(v, tab), _mm256_cmpeq_epi8(v, cr)), k);
      m.at |= bits(ats, k);
      m.digits |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset), k);
    }
    return m;
  }
  static void copy(char* out, const uint8_t* from) {
    for (int k = 0; k < 2; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * k)));
    }
  }
  static void ninesAndZeros(const uint8_t* p, uint64_t& nines, uint64_t& zeros) {
    nines = zeros = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      nines |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('9')), k);
      zeros |= bits(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('0')), k);
    }
  }
  static bool expand(const uint8_t* p, const ExpansionMasks& masks, unsigned length, char*& out) {
    const Spread changed(masks.changed), references(masks.references), gone(masks.gone);
    const __m256i v[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))};
    const __m128i rest = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.rest));
    const int halves = length > 32 ? 2 : 1;
    alignas(32) uint32_t offsets[16];
    __m256i first[2];
    int over = 0;
    for (int h = 0; h < halves; ++h) {
      const __m256i tabs = _mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('\t'));
      const __m256i returns = _mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('\r'));
      const __m256i r = references.half(h);
      // One added to the digits: a nine becomes a zero, the digit before
      // the nines grows by one.
      const __m256i add = _mm256_and_si256(
          changed.half(h), _mm256_blendv_epi8(_mm256_set1_epi8(1), _mm256_set1_epi8(-9),
                                              _mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('9'))));
      // A tab's and a carriage return's pieces begin alike.
      static_assert(kAfterTab[0] == kAfterCarriageReturn[0]);
      first[h] = _mm256_blendv_epi8(_mm256_add_epi8(v[h], add), _mm256_set1_epi8(kAfterTab[0]),
                                    _mm256_or_si256(tabs, returns));
      __m256i classes = _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(tabs, _mm256_set1_epi8(kTabClass)),
                          _mm256_and_si256(returns, _mm256_set1_epi8(kReturnClass))),
          _mm256_and_si256(r, _mm256_set1_epi8(kReferenceClass)));
      classes = _mm256_blendv_epi8(classes, _mm256_set1_epi8(kGoneClass), gone.half(h));
      // The sizes of the units, to find one of more than 16 bytes: by
      // class, 1, none, a tab's piece, a carriage return's, "@ln".
      static_assert(kPlainClass == 0 && kGoneClass == 1 && kTabClass == 2 && kReturnClass == 3 &&
                    kReferenceClass == 4 && kAfterTab.size() == 3 &&
                    kAfterCarriageReturn.size() == 5 && kReferenceLead.size() == 3);
      const __m256i sizes =
          _mm256_shuffle_epi8(_mm256_setr_epi8(1, 0, 3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                               3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                              classes);
      const __m256i unitSizes =
          _mm256_madd_epi16(_mm256_maddubs_epi16(sizes, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
      over |= _mm256_movemask_epi8(_mm256_cmpgt_epi32(unitSizes, _mm256_set1_epi32(16)));
      // The place of each unit's shuffle in the table: 32 times its number,
      // c0 + 5 c1 + 25 c2 + 125 c3, made as 16 (2 c0 + 10 c1) + 400 (2 c2 +
      // 10 c3) by two multiply-adds.
      static_assert(kClasses == 5 && sizeof(Shuffle) == 32);
      const __m256i offset = _mm256_madd_epi16(
          _mm256_maddubs_epi16(
              classes, _mm256_setr_epi8(2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2,
                                        10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10)),
          _mm256_set1_epi32(16 | 400 << 16));
      _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 8 * h), offset);
    }
    if (over != 0) return false;
    const char* shuffles = reinterpret_cast<const char*>(kTables.shuffles);
    char* o = out;
    for (int h = 0; h < halves; ++h) {
      for (int l = 0; l < 2; ++l) {
        const __m128i f =
            l == 0 ? _mm256_castsi256_si128(first[h]) : _mm256_extracti128_si256(first[h], 1);
        const uint32_t* unitOffsets = offsets + 8 * h + 4 * l;
        // A unit's source vector: its four first bytes, then the pieces'
        // other bytes.
        const auto unit = [&](__m128i source, uint32_t at) {
          const Shuffle& shuffle = *reinterpret_cast<const Shuffle*>(shuffles + at);
          _mm_storeu_si128(
              reinterpret_cast<__m128i*>(o),
              _mm_shuffle_epi8(_mm_blend_epi32(rest, source, 1),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.index))));
          o += shuffle.size;
        };
        unit(f, unitOffsets[0]);
        unit(_mm_srli_si128(f, 4), unitOffsets[1]);
        unit(_mm_srli_si128(f, 8), unitOffsets[2]);
        unit(_mm_srli_si128(f, 12), unitOffsets[3]);
      }
    }
    out = o;
    return true;
  }
};

}  // namespace

TextScanned scanTextAvx2(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                         char* out) {
  return expandBlocks<Avx2>(in, stop, readable, out);
}

}  // namespace devantrel
