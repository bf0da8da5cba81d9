// The vector paths of the text scan on x86: SSE2, AVX2 and AVX-512BW, each
// taken where the processor (and the system, for the wider registers) has
// it. Asked once a run, so no ifunc is needed (MinGW has none).
#include "objects/TextScanPaths.h"

namespace devantrel {

TextScan vectorTextScan(TextScanPath path) {
  __builtin_cpu_init();
  switch (path) {
    case TextScanPath::kSse2: return __builtin_cpu_supports("sse2") ? scanTextSse2 : nullptr;
    case TextScanPath::kAvx2: return __builtin_cpu_supports("avx2") ? scanTextAvx2 : nullptr;
    case TextScanPath::kAvx512:
      return __builtin_cpu_supports("avx512bw") ? scanTextAvx512 : nullptr;
    case TextScanPath::kPlain:
    case TextScanPath::kNeon:
    case TextScanPath::kWasmSimd: return nullptr;
  }
  return nullptr;
}

}  // namespace devantrel
