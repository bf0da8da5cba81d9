// The text scan's block walk with AVX-512BW: a block as one 64-byte vector,
// its masks straight from the comparisons.
#include <immintrin.h>

#include "objects/TextScanBlocks.h"
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

struct Avx512 {
  static BlockMasks classify(const uint8_t* p) {
    const __m512i v = _mm512_loadu_si512(p);
    const __mmask64 ats = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('@'));
    return {
        _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512()),
        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) |
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r')),
        ats,
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10)),
    };
  }
  static void copy(char* out, const uint8_t* from) {
    _mm512_storeu_si512(out, _mm512_loadu_si512(from));
  }
};

}  // namespace

TextScanned scanTextAvx512(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                           char* out) {
  return walkBlocks<Avx512>(in, stop, readable, out);
}

}  // namespace devantrel
