// The vector paths of the text scan on x86: SSE2, AVX2 and AVX-512BW, each
// taken where the processor (and the system, for the wider registers) has
// it. Asked once a run, so no ifunc is needed (MinGW has none).
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

// The AVX-512 path compares bytes (AVX-512BW) in 64-byte registers
// (AVX-512F): a processor with the foundation alone would stop at its
// first comparison.
constexpr TextScanPathEntry kTable[] = {
    {TextScanPath::kAvx512Vbmi2, "avx512vbmi2", scanTextAvx512Vbmi2,
     kAvx512FUnit | kAvx512BwUnit | kAvx512VbmiUnit | kAvx512Vbmi2Unit},
    {TextScanPath::kAvx512, "avx512bw", scanTextAvx512, kAvx512FUnit | kAvx512BwUnit},
    {TextScanPath::kAvx2, "avx2", scanTextAvx2, kAvx2Unit},
    {TextScanPath::kSse2, "sse2", scanTextSse2, kSse2Unit},
    kPlainTextScan,
};

}  // namespace

std::span<const TextScanPathEntry> textScanPaths() { return kTable; }

ProcessorFeatures detectProcessorFeatures() {
  __builtin_cpu_init();
  ProcessorFeatures features = 0;
  if (__builtin_cpu_supports("sse2")) features |= kSse2Unit;
  if (__builtin_cpu_supports("avx2")) features |= kAvx2Unit;
  if (__builtin_cpu_supports("avx512f")) features |= kAvx512FUnit;
  if (__builtin_cpu_supports("avx512bw")) features |= kAvx512BwUnit;
  if (__builtin_cpu_supports("avx512vbmi")) features |= kAvx512VbmiUnit;
  if (__builtin_cpu_supports("avx512vbmi2")) features |= kAvx512Vbmi2Unit;
  return features;
}

}  // namespace devantrel
