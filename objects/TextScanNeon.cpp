// The text scan's block walk with NEON on arm64, which every such processor
// has: a block as four 16-byte vectors, their comparisons folded into masks
// by pairwise additions.
#include <arm_neon.h>

#include "objects/TextScanBlocks.h"
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

struct Neon {
  // Bit k of the result for byte k of the four vectors of all-ones or zero.
  static uint64_t bits(const uint8x16_t (&v)[4]) {
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t a = vpaddq_u8(vandq_u8(v[0], weights), vandq_u8(v[1], weights));
    uint8x16_t b = vpaddq_u8(vandq_u8(v[2], weights), vandq_u8(v[3], weights));
    a = vpaddq_u8(a, b);
    a = vpaddq_u8(a, a);
    return vgetq_lane_u64(vreinterpretq_u64_u8(a), 0);
  }
  static BlockMasks classify(const uint8_t* p) {
    const uint8x16_t tab = vdupq_n_u8('\t'), cr = vdupq_n_u8('\r'), at = vdupq_n_u8('@');
    const uint8x16_t digit0 = vdupq_n_u8('0'), ten = vdupq_n_u8(10);
    uint8x16_t nuls[4], stops[4], ats[4], digits[4];
    for (int k = 0; k < 4; ++k) {
      const uint8x16_t v = vld1q_u8(p + 16 * k);
      nuls[k] = vceqzq_u8(v);
      ats[k] = vceqq_u8(v, at);
      stops[k] = vorrq_u8(vceqq_u8(v, tab), vceqq_u8(v, cr));
      digits[k] = vcltq_u8(vsubq_u8(v, digit0), ten);
    }
    return {bits(nuls), bits(stops), bits(ats), bits(digits)};
  }
  static void copy(char* out, const uint8_t* from) {
    for (int k = 0; k < 4; ++k) {
      vst1q_u8(reinterpret_cast<uint8_t*>(out) + 16 * k, vld1q_u8(from + 16 * k));
    }
  }
};

}  // namespace

TextScanned scanTextNeon(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                         char* out) {
  return walkBlocks<Neon>(in, stop, readable, out);
}

namespace {

constexpr TextScanPathEntry kTable[] = {
    {TextScanPath::kNeon, "neon", scanTextNeon, kNeonUnit},
    kPlainTextScan,
};

}  // namespace

std::span<const TextScanPathEntry> textScanPaths() { return kTable; }

ProcessorFeatures readProcessorFeatures() { return {}; }

// Every arm64 processor has NEON.
ProcessorUnits unitsOf(const ProcessorFeatures&) { return kNeonUnit; }

}  // namespace devantrel
