// The text scan's block walk with AVX2: a block as two 32-byte vectors.
#include <immintrin.h>

#include "objects/TextScanBlocks.h"
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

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
};

}  // namespace

TextScanned scanTextAvx2(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                         char* out) {
  return walkBlocks<Avx2>(in, stop, readable, out);
}

}  // namespace devantrel
