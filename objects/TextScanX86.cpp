// The vector paths of the text scan on x86: SSE2, AVX2, AVX-512BW and the
// block expansion with AVX-512 VBMI and VBMI2, each
// taken where the processor (and the system, for the wider registers) has
// it. Asked once a run, so no ifunc is needed (MinGW has none).
#include <cpuid.h>

#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

// The AVX-512 path compares bytes (AVX-512BW) in 64-byte registers
// (AVX-512F): a processor with the foundation alone would stop at its
// first comparison. The expansion permutes bytes (VBMI), compresses them
// (VBMI2) and counts the bytes it keeps (POPCNT).
constexpr TextScanPathEntry kTable[] = {
    {TextScanPath::kAvx512Vbmi2, "avx512vbmi2", scanTextAvx512Vbmi2,
     kAvx512FUnit | kAvx512BwUnit | kAvx512VbmiUnit | kAvx512Vbmi2Unit | kPopcntUnit},
    {TextScanPath::kAvx512, "avx512bw", scanTextAvx512, kAvx512FUnit | kAvx512BwUnit},
    {TextScanPath::kAvx2, "avx2", scanTextAvx2, kAvx2Unit},
    {TextScanPath::kSse2, "sse2", scanTextSse2, kSse2Unit},
    kPlainTextScan,
};

// The bits of the feature words that the paths ask for.
constexpr uint32_t kLeaf1EdxSse2 = 1u << 26;
constexpr uint32_t kLeaf1EcxPopcnt = 1u << 23;
constexpr uint32_t kLeaf1EcxOsXsave = 1u << 27;  // the system says what it saves (XCR0)
constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint32_t kLeaf7EbxAvx512F = 1u << 16;
constexpr uint32_t kLeaf7EbxAvx512Bw = 1u << 30;
constexpr uint32_t kLeaf7EcxAvx512Vbmi = 1u << 1;
constexpr uint32_t kLeaf7EcxAvx512Vbmi2 = 1u << 6;

// The register state that the system must save for a unit's registers to
// survive a switch: the 16- and 32-byte halves for AVX2, and the mask
// registers and the upper 32-byte halves and 16 more registers for
// AVX-512.
constexpr uint64_t kSavesYmm = 0x6;
constexpr uint64_t kSavesZmm = kSavesYmm | 0xe0;

bool has(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

}  // namespace

std::span<const TextScanPathEntry> textScanPaths() { return kTable; }

ProcessorFeatures readProcessorFeatures() {
  ProcessorFeatures features;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    features.leaf1Ecx = ecx;
    features.leaf1Edx = edx;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    features.leaf7Ebx = ebx;
    features.leaf7Ecx = ecx;
  }
  if (has(features.leaf1Ecx, kLeaf1EcxOsXsave)) {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    features.savedState = (uint64_t{high} << 32) | low;
  }
  return features;
}

ProcessorUnits unitsOf(const ProcessorFeatures& features) {
  const bool savesState = has(features.leaf1Ecx, kLeaf1EcxOsXsave);
  const bool savesYmm = savesState && (features.savedState & kSavesYmm) == kSavesYmm;
  const bool savesZmm = savesState && (features.savedState & kSavesZmm) == kSavesZmm;
  ProcessorUnits units = 0;
  if (has(features.leaf1Edx, kLeaf1EdxSse2)) units |= kSse2Unit;
  if (has(features.leaf1Ecx, kLeaf1EcxPopcnt)) units |= kPopcntUnit;
  if (savesYmm && has(features.leaf1Ecx, kLeaf1EcxAvx) && has(features.leaf7Ebx, kLeaf7EbxAvx2)) {
    units |= kAvx2Unit;
  }
  if (savesZmm) {
    if (has(features.leaf7Ebx, kLeaf7EbxAvx512F)) units |= kAvx512FUnit;
    if (has(features.leaf7Ebx, kLeaf7EbxAvx512Bw)) units |= kAvx512BwUnit;
    if (has(features.leaf7Ecx, kLeaf7EcxAvx512Vbmi)) units |= kAvx512VbmiUnit;
    if (has(features.leaf7Ecx, kLeaf7EcxAvx512Vbmi2)) units |= kAvx512Vbmi2Unit;
  }
  return units;
}

}  // namespace devantrel
