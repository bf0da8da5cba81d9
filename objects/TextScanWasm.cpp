// The text scan's block walk with WebAssembly's 128-bit SIMD, fixed when the
// page is built: a module cannot choose its instructions when it runs.
#include <wasm_simd128.h>

#include "objects/TextScanBlocks.h"
#include "objects/TextScanPaths.h"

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
};

}  // namespace

TextScanned scanTextWasmSimd(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                             char* out) {
  return walkBlocks<WasmSimd>(in, stop, readable, out);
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
