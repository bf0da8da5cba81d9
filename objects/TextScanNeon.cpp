// The text scan with NEON on arm64, which every such processor has: a
// block as four 16-byte vectors, their comparisons folded into masks by
// pairwise additions; expanded by byte shuffles (tbl) where it holds inline
// references (TextScanShuffles.h), walked by its stops elsewhere.
#include <arm_neon.h>

#include "objects/TextScanPaths.h"
#include "objects/TextScanShuffles.h"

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
  static void ninesAndZeros(const uint8_t* p, uint64_t& nines, uint64_t& zeros) {
    uint8x16_t n[4], z[4];
    for (int k = 0; k < 4; ++k) {
      const uint8x16_t v = vld1q_u8(p + 16 * k);
      n[k] = vceqq_u8(v, vdupq_n_u8('9'));
      z[k] = vceqq_u8(v, vdupq_n_u8('0'));
    }
    nines = bits(n);
    zeros = bits(z);
  }
  // All ones in each byte of the quarter `k` of a block whose bit is set
  // in `bits`.
  static uint8x16_t spread(uint64_t bits, int k) {
    const uint8x16_t bytes = vcombine_u8(vdup_n_u8(static_cast<uint8_t>(bits >> (16 * k))),
                                         vdup_n_u8(static_cast<uint8_t>(bits >> (16 * k + 8))));
    const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    return vtstq_u8(bytes, bit);
  }
  static bool expand(const uint8_t* p, const ExpansionMasks& masks, unsigned length, char*& out) {
    // By class: 1, none, a tab's piece, a carriage return's, "@ln".
    static_assert(kPlainClass == 0 && kGoneClass == 1 && kTabClass == 2 && kReturnClass == 3 &&
                  kReferenceClass == 4 && kAfterTab.size() == 3 &&
                  kAfterCarriageReturn.size() == 5 && kReferenceLead.size() == 3);
    const uint8x16_t sizeOf = {1, 0, 3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint32x4_t rest = vreinterpretq_u32_u8(vld1q_u8(kTables.rest));
    const unsigned quarters = (length + 15) / 16;
    alignas(16) uint32_t offsets[16];
    uint8x16_t first[4];
    uint32_t most = 0;
    for (unsigned k = 0; k < quarters; ++k) {
      const uint8x16_t v = vld1q_u8(p + 16 * k);
      const uint8x16_t tabs = vceqq_u8(v, vdupq_n_u8('\t'));
      const uint8x16_t returns = vceqq_u8(v, vdupq_n_u8('\r'));
      // One added to the digits: a nine becomes a zero, the digit before
      // the nines grows by one.
      const uint8x16_t add = vandq_u8(
          spread(masks.changed, k), vbslq_u8(vceqq_u8(v, vdupq_n_u8('9')),
                                             vdupq_n_u8(static_cast<uint8_t>(-9)), vdupq_n_u8(1)));
      // A tab's and a carriage return's pieces begin alike.
      static_assert(kAfterTab[0] == kAfterCarriageReturn[0]);
      first[k] = vbslq_u8(vorrq_u8(tabs, returns), vdupq_n_u8(kAfterTab[0]), vaddq_u8(v, add));
      uint8x16_t classes =
          vorrq_u8(vorrq_u8(vandq_u8(tabs, vdupq_n_u8(kTabClass)),
                            vandq_u8(returns, vdupq_n_u8(kReturnClass))),
                   vandq_u8(spread(masks.references, k), vdupq_n_u8(kReferenceClass)));
      classes = vbslq_u8(spread(masks.gone, k), vdupq_n_u8(kGoneClass), classes);
      // The sizes of the units, to find one of more than 16 bytes.
      const uint32_t largest = vmaxvq_u32(vpaddlq_u16(vpaddlq_u8(vqtbl1q_u8(sizeOf, classes))));
      most = largest > most ? largest : most;
      // The place of each unit's shuffle in the table: 32 times its
      // number, c0 + 5 c1 + 25 c2 + 125 c3.
      static_assert(kClasses == 5 && sizeof(Shuffle) == 32);
      const uint16x8_t pairs = vreinterpretq_u16_u8(classes);
      const uint16x8_t twos =
          vmlaq_n_u16(vandq_u16(pairs, vdupq_n_u16(0xFF)), vshrq_n_u16(pairs, 8), kClasses);
      const uint32x4_t fours = vreinterpretq_u32_u16(twos);
      const uint32x4_t number = vmlaq_n_u32(vandq_u32(fours, vdupq_n_u32(0xFFFF)),
                                            vshrq_n_u32(fours, 16), kClasses * kClasses);
      vst1q_u32(offsets + 4 * k, vshlq_n_u32(number, 5));
    }
    if (most > 16) return false;
    const char* shuffles = reinterpret_cast<const char*>(kTables.shuffles);
    char* o = out;
    for (unsigned k = 0; k < quarters; ++k) {
      const uint32x4_t f = vreinterpretq_u32_u8(first[k]);
      // A unit's source vector: its four first bytes, then the pieces'
      // other bytes.
      const auto unit = [&](uint32x4_t source, uint32_t at) {
        const Shuffle& shuffle = *reinterpret_cast<const Shuffle*>(shuffles + at);
        vst1q_u8(reinterpret_cast<uint8_t*>(o),
                 vqtbl1q_u8(vreinterpretq_u8_u32(source), vld1q_u8(shuffle.index)));
        o += shuffle.size;
      };
      unit(vcopyq_laneq_u32(rest, 0, f, 0), offsets[4 * k]);
      unit(vcopyq_laneq_u32(rest, 0, f, 1), offsets[4 * k + 1]);
      unit(vcopyq_laneq_u32(rest, 0, f, 2), offsets[4 * k + 2]);
      unit(vcopyq_laneq_u32(rest, 0, f, 3), offsets[4 * k + 3]);
    }
    out = o;
    return true;
  }
};

}  // namespace

TextScanned scanTextNeon(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                         char* out) {
  return expandBlocks<Neon>(in, stop, readable, out);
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
