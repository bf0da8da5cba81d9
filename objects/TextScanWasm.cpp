// The text scan with WebAssembly's 128-bit SIMD, fixed when the page is
// built (a module cannot choose its instructions when it runs): a block as
// four 16-byte vectors, expanded by byte shuffles (swizzle) where it holds
// inline references (TextScanShuffles.h), walked by its stops elsewhere.
#include <wasm_simd128.h>

#include "objects/TextScanPaths.h"
#include "objects/TextScanShuffles.h"

namespace devantrel {
namespace {

struct WasmSimd {
  static uint64_t bits(v128_t v, int k) { return uint64_t{wasm_i8x16_bitmask(v)} << (16 * k); }
  static BlockMasks classify(const uint8_t* p) {
    const v128_t zero = wasm_i8x16_splat(0), tab = wasm_i8x16_splat('\t'),
                 cr = wasm_i8x16_splat('\r'), at = wasm_i8x16_splat('@'),
                 digit0 = wasm_i8x16_splat('0'), ten = wasm_i8x16_splat(10);
    BlockMasks m{};
    for (int k = 0; k < 4; ++k) {
      const v128_t v = wasm_v128_load(p + 16 * k);
      const v128_t ats = wasm_i8x16_eq(v, at);
      m.nul |= bits(wasm_i8x16_eq(v, zero), k);
      m.stops |= bits(wasm_v128_or(wasm_i8x16_eq(v, tab), wasm_i8x16_eq(v, cr)), k);
      m.at |= bits(ats, k);
      m.digits |= bits(wasm_u8x16_lt(wasm_i8x16_sub(v, digit0), ten), k);
    }
    return m;
  }
  static void copy(char* out, const uint8_t* from) {
    for (int k = 0; k < 4; ++k) wasm_v128_store(out + 16 * k, wasm_v128_load(from + 16 * k));
  }
  static void ninesAndZeros(const uint8_t* p, uint64_t& nines, uint64_t& zeros) {
    nines = zeros = 0;
    for (int k = 0; k < 4; ++k) {
      const v128_t v = wasm_v128_load(p + 16 * k);
      nines |= bits(wasm_i8x16_eq(v, wasm_i8x16_splat('9')), k);
      zeros |= bits(wasm_i8x16_eq(v, wasm_i8x16_splat('0')), k);
    }
  }
  // All ones in each byte of the quarter `k` of a block whose bit is set
  // in `bits`.
  static v128_t spread(uint64_t bits, int k) {
    const v128_t bytes =
        wasm_i8x16_swizzle(wasm_i16x8_splat(static_cast<int16_t>(bits >> (16 * k))),
                           wasm_i8x16_const(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const v128_t bit = wasm_u8x16_const(1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128);
    return wasm_i8x16_eq(wasm_v128_and(bytes, bit), bit);
  }
  static bool expand(const uint8_t* p, const ExpansionMasks& masks, unsigned length, char*& out) {
    // By class: 1, none, a tab's piece, a carriage return's, "@ln".
    static_assert(kPlainClass == 0 && kGoneClass == 1 && kTabClass == 2 && kReturnClass == 3 &&
                  kReferenceClass == 4 && kAfterTab.size() == 3 &&
                  kAfterCarriageReturn.size() == 5 && kReferenceLead.size() == 3);
    const v128_t sizeOf = wasm_i8x16_const(1, 0, 3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const v128_t rest = wasm_v128_load(kTables.rest);
    const unsigned quarters = (length + 15) / 16;
    alignas(16) uint32_t offsets[16];
    v128_t first[4];
    v128_t over = wasm_i32x4_splat(0);
    for (unsigned k = 0; k < quarters; ++k) {
      const v128_t v = wasm_v128_load(p + 16 * k);
      const v128_t tabs = wasm_i8x16_eq(v, wasm_i8x16_splat('\t'));
      const v128_t returns = wasm_i8x16_eq(v, wasm_i8x16_splat('\r'));
      // One added to the digits: a nine becomes a zero, the digit before
      // the nines grows by one.
      const v128_t add =
          wasm_v128_and(spread(masks.changed, static_cast<int>(k)),
                        wasm_v128_bitselect(wasm_i8x16_splat(-9), wasm_i8x16_splat(1),
                                            wasm_i8x16_eq(v, wasm_i8x16_splat('9'))));
      // A tab's and a carriage return's pieces begin alike.
      static_assert(kAfterTab[0] == kAfterCarriageReturn[0]);
      first[k] = wasm_v128_bitselect(wasm_i8x16_splat(kAfterTab[0]), wasm_i8x16_add(v, add),
                                     wasm_v128_or(tabs, returns));
      v128_t classes =
          wasm_v128_or(wasm_v128_or(wasm_v128_and(tabs, wasm_i8x16_splat(kTabClass)),
                                    wasm_v128_and(returns, wasm_i8x16_splat(kReturnClass))),
                       wasm_v128_and(spread(masks.references, static_cast<int>(k)),
                                     wasm_i8x16_splat(kReferenceClass)));
      classes = wasm_v128_bitselect(wasm_i8x16_splat(kGoneClass), classes,
                                    spread(masks.gone, static_cast<int>(k)));
      // The sizes of the units, to find one of more than 16 bytes.
      const v128_t unitSizes = wasm_u32x4_extadd_pairwise_u16x8(
          wasm_u16x8_extadd_pairwise_u8x16(wasm_i8x16_swizzle(sizeOf, classes)));
      over = wasm_v128_or(over, wasm_u32x4_gt(unitSizes, wasm_i32x4_splat(16)));
      // The place of each unit's shuffle in the table: 32 times its
      // number, c0 + 5 c1 + 25 c2 + 125 c3.
      static_assert(kClasses == 5 && sizeof(Shuffle) == 32);
      const v128_t twos =
          wasm_i16x8_add(wasm_v128_and(classes, wasm_i16x8_splat(0xFF)),
                         wasm_i16x8_mul(wasm_u16x8_shr(classes, 8), wasm_i16x8_splat(kClasses)));
      const v128_t number = wasm_i32x4_add(
          wasm_v128_and(twos, wasm_i32x4_splat(0xFFFF)),
          wasm_i32x4_mul(wasm_u32x4_shr(twos, 16), wasm_i32x4_splat(kClasses * kClasses)));
      wasm_v128_store(offsets + 4 * k, wasm_i32x4_shl(number, 5));
    }
    if (wasm_v128_any_true(over)) return false;
    const char* shuffles = reinterpret_cast<const char*>(kTables.shuffles);
    char* o = out;
    for (unsigned k = 0; k < quarters; ++k) {
      // A unit's source vector: its four first bytes, then the pieces'
      // other bytes.
      const auto unit = [&](int32_t firstBytes, uint32_t at) {
        const Shuffle& shuffle = *reinterpret_cast<const Shuffle*>(shuffles + at);
        wasm_v128_store(o, wasm_i8x16_swizzle(wasm_i32x4_replace_lane(rest, 0, firstBytes),
                                              wasm_v128_load(shuffle.index)));
        o += shuffle.size;
      };
      unit(wasm_i32x4_extract_lane(first[k], 0), offsets[4 * k]);
      unit(wasm_i32x4_extract_lane(first[k], 1), offsets[4 * k + 1]);
      unit(wasm_i32x4_extract_lane(first[k], 2), offsets[4 * k + 2]);
      unit(wasm_i32x4_extract_lane(first[k], 3), offsets[4 * k + 3]);
    }
    out = o;
    return true;
  }
};

}  // namespace

TextScanned scanTextWasmSimd(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                             char* out) {
  return expandBlocks<WasmSimd>(in, stop, readable, out);
}

namespace {

constexpr TextScanPathEntry kTable[] = {
    {TextScanPath::kWasmSimd, "wasm-simd128", scanTextWasmSimd, kWasmSimdUnit},
    kPlainTextScan,
};

}  // namespace

std::span<const TextScanPathEntry> textScanPaths() { return kTable; }

ProcessorFeatures readProcessorFeatures() { return {}; }

// A module built with SIMD runs only where the engine has it.
ProcessorUnits unitsOf(const ProcessorFeatures&) { return kWasmSimdUnit; }

}  // namespace devantrel
