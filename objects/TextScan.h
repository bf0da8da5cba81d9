// The scan of a text string's bytes: what the text-block writer does with
// every byte between a string's start and its NUL. One interface, several
// paths: the plain loop, which every other path must equal byte for byte,
// block walks for the vector units (SSE2, AVX2 and AVX-512BW on x86,
// chosen when the program starts by what the processor has; NEON on arm64;
// 128-bit SIMD in WebAssembly, fixed when the page is built), and with
// AVX2, NEON, and AVX-512 VBMI and VBMI2, a block expansion for blocks with
// inline references whose cost does not grow with the number of stops.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace devantrel {

// Where a scan stopped: the next byte to read, the end of what it wrote,
// and whether it met the string's NUL (then `in` lies just past it).
struct TextScanned {
  const uint8_t* in;
  char* out;
  bool ended;
};

// Converts the stored bytes of a text string from `in` on, writing at `out`:
// a tab, a carriage return and an inline reference become what they stand
// for, a NUL ends the string, every other byte is copied (TextStops.h). The
// bytes of [in, readable) may be read; the scan starts no stop byte at or
// past `stop` (a reference begun before it may run on, up to `readable`). A
// path may stop sooner, before any byte, and leave the rest to the plain
// loop: the vector paths stop where fewer than kTextScanReach bytes stay
// readable. `inputEnds` says that the input ends at `readable`; otherwise
// an "@" with fewer than seven readable bytes after it is not decided, and
// the plain loop stops before it. Writes at most kTextScanGrowth bytes per
// byte consumed, plus kTextScanSlack bytes beyond what it keeps.
using TextScanFunction = TextScanned(const uint8_t* in, const uint8_t* stop,
                                     const uint8_t* readable, bool inputEnds, char* out);
using TextScan = TextScanFunction*;

// The plain loop: byte by byte, the reference for every other path, and
// what finishes a window where a vector path left off.
TextScanFunction scanTextPlain;

// A block walk reads a block of 64 bytes and the 64 after the stop bytes it
// copies from; a carriage return becomes five bytes; a run is copied with
// one 64-byte store.
inline constexpr size_t kTextScanReach = 128;
inline constexpr size_t kTextScanGrowth = 5;
inline constexpr size_t kTextScanSlack = 64;

enum class TextScanPath : uint8_t {
  kPlain,
  kSse2,
  kAvx2,
  kAvx512,
  kAvx512Vbmi2,
  kNeon,
  kWasmSimd,
};

// The processor's units that the paths need, one bit each.
using ProcessorUnits = uint32_t;
inline constexpr ProcessorUnits kSse2Unit = 1 << 0;
inline constexpr ProcessorUnits kAvx2Unit = 1 << 1;
inline constexpr ProcessorUnits kAvx512FUnit = 1 << 2;   // AVX-512 Foundation
inline constexpr ProcessorUnits kAvx512BwUnit = 1 << 3;  // its byte and word instructions
inline constexpr ProcessorUnits kNeonUnit = 1 << 4;
inline constexpr ProcessorUnits kWasmSimdUnit = 1 << 5;
inline constexpr ProcessorUnits kAvx512VbmiUnit = 1 << 6;   // its byte permutes
inline constexpr ProcessorUnits kAvx512Vbmi2Unit = 1 << 7;  // its byte compress and expand
inline constexpr ProcessorUnits kPopcntUnit = 1 << 8;       // the population count

// What the processor says of itself, as read from it once a run: on x86
// the feature words of CPUID leaf 1 and leaf 7 (subleaf 0), and the
// register state the system saves across a switch (XCR0), without which
// the wider registers must not be used. The other families read nothing:
// each has its one vector unit or none. A word the processor does not have
// (leaf 7 on an old one, XCR0 without OSXSAVE) is read as 0.
struct ProcessorFeatures {
  uint32_t leaf1Ecx = 0;
  uint32_t leaf1Edx = 0;
  uint32_t leaf7Ebx = 0;
  uint32_t leaf7Ecx = 0;
  uint64_t savedState = 0;
};

// A path of the scan: its name (for tests and benchmarks), its function,
// and the units the processor must have for it to run.
struct TextScanPathEntry {
  TextScanPath path;
  std::string_view name;
  TextScan scan;
  ProcessorUnits needs;
};

// The paths built into this program in rank order, the widest first and
// the plain loop, which needs nothing, last. One table per processor family
// (TextScanX86.cpp, TextScanNeon.cpp, TextScanWasm.cpp, TextScanNone.cpp),
// chosen by objects/CMakeLists.txt.
std::span<const TextScanPathEntry> textScanPaths();

// The path a processor with `units` gets: the first of textScanPaths()
// whose needs it has.
const TextScanPathEntry& textScanPathFor(ProcessorUnits units);

// The units of this processor as the choice sees them: what its features,
// read once or given to setProcessorFeatures, say it has and the system
// lets it use.
ProcessorUnits processorUnits();
// Makes the choice see `features` in place of what the processor says of
// itself, for tests of the detection and the choice: everything but the
// reading itself is what a run does. A later call with std::nullopt goes
// back to the processor's own. Not for use while a conversion runs in
// another thread.
void setProcessorFeatures(std::optional<ProcessorFeatures> features);

// Whether the path is built into this program and the processor runs it.
bool canRunTextScan(TextScanPath path);

// The path the text-block writer uses: the first that can run, or the one
// forced by forceTextScan.
TextScanPath chosenTextScan();
TextScan textScan();

// Makes the text-block writer use `path` from now on, for tests, the fuzz
// target and the benchmarks; false (and nothing changed) when the path
// cannot run here. Not for use while a conversion runs in another thread.
bool forceTextScan(TextScanPath path);
// Goes back to the path chosen for the processor.
void unforceTextScan();

// The paths one by one, for tests that compare them; nullptr when the path
// cannot run here.
TextScan textScanFor(TextScanPath path);

}  // namespace devantrel
