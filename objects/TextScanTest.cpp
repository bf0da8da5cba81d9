#include "objects/TextScan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "objects/LineLabel.h"
#include "objects/TextBlock.h"
#include "tests/support/GuardedBytes.h"

namespace devantrel {
namespace {

using testing::Bytes;

// The text block with `stored` after its unused words, written by `path`
// through a reader of `bufferSize` bytes.
std::string writeWith(TextScanPath path, const std::string& stored, int16_t count,
                      size_t bufferSize) {
  EXPECT_TRUE(forceTextScan(path));
  Bytes block = testing::textBlock({}, count);
  block.insert(block.end(), stored.begin(), stored.end());
  MemorySource source(block);
  ByteReader in(source, bufferSize);
  StringSink sink;
  TextOutput out(sink);
  writeTextBlock(in, out, count, Param::TEXT);
  out.flush();
  return sink.text + "|ended at " + std::to_string(in.position());
}

struct Text {
  std::string name;
  std::string stored;  // what follows the block's unused words
  int16_t count;
};

std::string filler(size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Texts that put every stop and every kind of "@" at every offset of a
// block, labels at the edges of their digits, chained references, near
// misses, and references across the edges of blocks, chunks and buffers.
std::vector<Text> texts() {
  std::vector<Text> all;
  const std::string stops[] = {"\t", "\r", "@", "@12345@", "@1234@", "@12345x", "@@01234@",
                               "@99999@", "@09999@", std::string(1, '\0') + "after",
                               // A reference to the last record, and one whose leading zero goes,
                               // right before the string's end and before a stop.
                               std::string("@99999@") + '\0' + "after", "@09999@\t",
                               // Four bytes that become more than 16 beside a
                               // reference, and stops between references.
                               "@12345@\r\r\r\r\t", "\r\r\r\t@00001@\t@10000@"};
  for (const std::string& stop : stops) {
    for (size_t offset = 0; offset <= 140; ++offset) {
      all.push_back({"stop " + ::testing::PrintToString(stop) + " at " + std::to_string(offset),
                     filler(offset) + stop + filler(200), 2});
    }
  }
  // A stop in each of the last bytes before the input ends, so that the
  // look-ahead after an "@" meets the end.
  for (size_t offset = 0; offset <= 140; ++offset) {
    for (std::string end : {"@", "@1", "@12345", "@12345@", "\t"}) {
      all.push_back(
          {"ending in " + end + " after " + std::to_string(offset), filler(offset) + end, 1});
    }
  }
  const std::string labels[] = {"@00000@", "@00098@", "@00099@", "@09998@", "@09999@",
                                "@10000@", "@19999@", "@89999@", "@99998@", "@99999@"};
  std::string allLabels;
  for (const std::string& label : labels) allLabels += label + " ";
  all.push_back({"labels", allLabels + filler(200), 1});
  all.push_back({"labels side by side", allLabels + allLabels + "\t" + filler(130), 1});
  for (size_t offset = 40; offset <= 70; ++offset) {
    all.push_back({"chain at " + std::to_string(offset),
                   filler(offset) + "@12345@67890@11111@22222@x@33333@@44444@" + filler(150), 1});
  }
  all.push_back({"near misses",
                 "@123@ @@ @0000x @ @1234@5 @12345 @12345x@ @1234a@ @/1234@ @:1234@ " + filler(200),
                 1});
  // Every stop once per few bytes, long enough to cross chunks and buffers.
  std::string dense;
  const std::string tokens[] = {"word ",  "\t", "\r",      "@12345@", "@123@",  "@@",
                                "@0000x", "@",  "@99999@", "@00001@", "@09999@"};
  for (size_t i = 0; dense.size() < 20000; ++i) dense += tokens[(i * 7 + i / 11) % 11];
  all.push_back({"dense", dense, 1});
  std::string strings;
  for (size_t i = 0; i < 60; ++i) strings += dense.substr(i * 97, i * 5) + '\0';
  all.push_back({"many strings", strings, 60});
  return all;
}

}  // namespace

// A path in a test's name and messages: its name.
void PrintTo(const TextScanPathEntry& entry, std::ostream* out) { *out << entry.name; }

namespace {

class TextScanPaths : public ::testing::TestWithParam<TextScanPathEntry> {
 protected:
  void TearDown() override { unforceTextScan(); }
};

// Every path writes what the plain loop writes, and stops reading where it
// stops.
TEST_P(TextScanPaths, EqualThePlainLoop) {
  const TextScanPath path = GetParam().path;
  if (!canRunTextScan(path)) {
    GTEST_SKIP() << "the processor does not run the " << GetParam().name << " path";
  }
  for (size_t bufferSize : {size_t{16}, size_t{100}, size_t{128}, size_t{129}, size_t{200},
                            size_t{4096 + 64}, size_t{64 * 1024}}) {
    for (const Text& text : texts()) {
      SCOPED_TRACE(text.name + ", buffer of " + std::to_string(bufferSize));
      // The path first: what it leaves unwritten in its output is then not
      // the plain loop's text of the same bytes.
      const std::string written = writeWith(path, text.stored, text.count, bufferSize);
      ASSERT_EQ(written, writeWith(TextScanPath::kPlain, text.stored, text.count, bufferSize));
    }
  }
}

// An inline reference whose seven bytes are the last of the reader's
// buffer, so that the window lent to the scan ends with it, is converted
// (the block's 18 bytes before the string, then prose, "ab", the reference
// and "cd"); so is one that the buffer's end cuts, one to seven of its
// bytes past it.
TEST_P(TextScanPaths, ConvertAReferenceEndingTheWindow) {
  const TextScanPath path = GetParam().path;
  if (!canRunTextScan(path)) {
    GTEST_SKIP() << "the processor does not run the " << GetParam().name << " path";
  }
  constexpr size_t kBeforeString = 18;
  for (size_t bufferSize : {size_t{32}, size_t{64}, size_t{100}, size_t{128}, size_t{129},
                            size_t{200}, size_t{4096 + 64}, size_t{64 * 1024}}) {
    for (size_t cut = 0; cut <= 7; ++cut) {
      SCOPED_TRACE("buffer of " + std::to_string(bufferSize) + ", " + std::to_string(cut) +
                   " bytes of the reference past it");
      const std::string prose = filler(bufferSize - kBeforeString - 9 + cut);
      const std::string stored = prose + "ab@12345@cd" + '\0';
      const std::string written = writeWith(path, stored, 1, bufferSize);
      EXPECT_EQ(written, "\tTEXT\n\t\t\"" + prose + "ab@ln12346cd\"\n|ended at " +
                             std::to_string(kBeforeString + stored.size()));
    }
  }
}

// A path reads nothing past the readable bytes: they end where a page that
// cannot be read begins, and a read beyond them faults. From none to 300
// bytes are left, through 64 to 127, where a walk that took one more block
// than its reach allows would read past them; the texts end in prose, in a
// reference, in a lone "@" and in the dense mix.
TEST_P(TextScanPaths, ReadNothingPastTheReadableBytes) {
  const TextScanPath path = GetParam().path;
  const TextScan scan = textScanFor(path);
  if (scan == nullptr) {
    GTEST_SKIP() << "the processor does not run the " << GetParam().name << " path";
  }
  constexpr size_t kMostLeft = 300;
  testing::GuardedBytes guarded(kMostLeft);
  if (guarded.bytes().empty()) GTEST_SKIP() << "the system gives no memory with a guard page";
  std::string dense;
  for (const Text& text : texts()) {
    if (text.name == "dense") dense = text.stored;
  }
  const std::string endings[] = {filler(kMostLeft), filler(kMostLeft - 7) + "@12345@",
                                 filler(kMostLeft - 1) + "@", dense.substr(0, kMostLeft),
                                 dense.substr(1000, kMostLeft)};
  std::vector<char> out(kMostLeft * kTextScanGrowth + kTextScanSlack + kRecordReferenceRoom);
  std::vector<char> plainOut(out.size());
  for (const std::string& ending : endings) {
    for (size_t left = 0; left <= kMostLeft; ++left) {
      SCOPED_TRACE(::testing::PrintToString(ending.substr(kMostLeft - left)));
      const std::span<uint8_t> bytes = guarded.bytes().last(left);
      std::memcpy(bytes.data(), ending.data() + (kMostLeft - left), left);
      const uint8_t* const begin = bytes.data();
      const uint8_t* const end = begin + left;
      TextScanned scanned = scan(begin, end, end, true, out.data());
      if (!scanned.ended && scanned.in < end) {
        scanned = scanTextPlain(scanned.in, end, end, true, scanned.out);
      }
      const TextScanned plain = scanTextPlain(begin, end, end, true, plainOut.data());
      ASSERT_EQ(scanned.in, plain.in);
      ASSERT_EQ(
          std::string_view(out.data(), static_cast<size_t>(scanned.out - out.data())),
          std::string_view(plainOut.data(), static_cast<size_t>(plain.out - plainOut.data())));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, TextScanPaths, ::testing::ValuesIn(textScanPaths()),
                         [](const auto& info) {
                           std::string name(info.param.name);
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// What the plain loop writes, as the folio source shows it (a block of one
// string: 18 bytes before it).
TEST(TextScan, PlainLoopAsWritten) {
  struct Case {
    std::string stored;
    std::string written;
  };
  const Case cases[] = {
      {"a\tb\rc", "\tTEXT\n\t\t\"a\" \"b\"\n\t\t\"c\"\n"},
      {"@12345@67890@", "\tTEXT\n\t\t\"@ln1234667890@\"\n"},
      {"@00000@@99999@", "\tTEXT\n\t\t\"@ln0001@ln100000\"\n"},
      {"@09999@", "\tTEXT\n\t\t\"@ln10000\"\n"},
      {"@0999@", "\tTEXT\n\t\t\"@0999@\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    std::string stored = c.stored + '\0';
    EXPECT_EQ(writeWith(TextScanPath::kPlain, stored, 1, 64 * 1024),
              c.written + "|ended at " + std::to_string(18 + stored.size()));
  }
  unforceTextScan();
}

// The path a processor gets is the first in rank order whose units it
// has: the AVX-512 path only with both AVX-512F and AVX-512BW, as it
// compares bytes in 64-byte registers, and the block expansion only with
// VBMI, VBMI2 and POPCNT as well. A case whose path is not built here is
// left out.
TEST(TextScan, ChoosesByTheProcessorsUnits) {
  struct Case {
    const char* units;
    ProcessorUnits has;
    TextScanPath chosen;
  };
  constexpr ProcessorUnits kAvx2Machine = kSse2Unit | kAvx2Unit;
  constexpr ProcessorUnits kAvx512Machine =
      kAvx512FUnit | kAvx512BwUnit | kAvx512VbmiUnit | kAvx512Vbmi2Unit | kPopcntUnit;
  const Case cases[] = {
      {"none", 0, TextScanPath::kPlain},
      {"SSE2", kSse2Unit, TextScanPath::kSse2},
      {"SSE2, AVX2", kAvx2Machine, TextScanPath::kAvx2},
      {"SSE2, AVX2, AVX-512F", kAvx2Machine | kAvx512FUnit, TextScanPath::kAvx2},
      {"SSE2, AVX2, AVX-512BW", kAvx2Machine | kAvx512BwUnit, TextScanPath::kAvx2},
      {"SSE2, AVX-512F", kSse2Unit | kAvx512FUnit, TextScanPath::kSse2},
      {"SSE2, AVX2, AVX-512F, AVX-512BW", kAvx2Machine | kAvx512FUnit | kAvx512BwUnit,
       TextScanPath::kAvx512},
      {"AVX-512F, AVX-512BW", kAvx512FUnit | kAvx512BwUnit, TextScanPath::kAvx512},
      {"AVX-512F, AVX-512BW, VBMI, VBMI2, POPCNT", kAvx512Machine, TextScanPath::kAvx512Vbmi2},
      {"AVX-512F, AVX-512BW, VBMI, VBMI2", kAvx512Machine & ~kPopcntUnit, TextScanPath::kAvx512},
      {"AVX-512F, AVX-512BW, VBMI2, POPCNT", kAvx512Machine & ~kAvx512VbmiUnit,
       TextScanPath::kAvx512},
      {"AVX-512F, AVX-512BW, VBMI, POPCNT", kAvx512Machine & ~kAvx512Vbmi2Unit,
       TextScanPath::kAvx512},
      {"AVX2, AVX-512F, VBMI, VBMI2, POPCNT", (kAvx512Machine & ~kAvx512BwUnit) | kAvx2Machine,
       TextScanPath::kAvx2},
      {"NEON", kNeonUnit, TextScanPath::kNeon},
      {"WebAssembly SIMD", kWasmSimdUnit, TextScanPath::kWasmSimd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    bool built = false;
    for (const TextScanPathEntry& entry : textScanPaths()) built |= entry.path == c.chosen;
    if (!built) continue;
    EXPECT_EQ(textScanPathFor(c.has).path, c.chosen);
  }
}

// On x86, what the processor says of itself decides the path, as the
// manual gives its bits: a unit counts only where the system saves its
// registers (XCR0, told only with OSXSAVE), the AVX-512 path needs
// AVX-512BW as well as AVX-512F, and the block expansion VBMI, VBMI2 and
// POPCNT besides. The refused path cannot be forced.
TEST(TextScan, ChoosesByWhatTheProcessorSays) {
  bool x86 = false;
  for (const TextScanPathEntry& entry : textScanPaths()) x86 |= entry.path == TextScanPath::kSse2;
  if (!x86) GTEST_SKIP() << "no x86 paths are built into this program";
  constexpr uint32_t kSse2 = 1u << 26;                   // leaf 1, EDX
  constexpr uint32_t kPopcnt = 1u << 23;                 // leaf 1, ECX
  constexpr uint32_t kOsXsave = 1u << 27;                // leaf 1, ECX
  constexpr uint32_t kAvx = 1u << 28;                    // leaf 1, ECX
  constexpr uint32_t kAvx2 = 1u << 5;                    // leaf 7, EBX
  constexpr uint32_t kAvx512F = 1u << 16;                // leaf 7, EBX
  constexpr uint32_t kAvx512Bw = 1u << 30;               // leaf 7, EBX
  constexpr uint32_t kAvx512Vbmi = 1u << 1;              // leaf 7, ECX
  constexpr uint32_t kAvx512Vbmi2 = 1u << 6;             // leaf 7, ECX
  constexpr uint64_t kYmmSaved = 0x7, kZmmSaved = 0xe7;  // XCR0
  constexpr uint32_t kAvxState = kOsXsave | kAvx;
  struct Case {
    const char* says;
    ProcessorFeatures features;
    TextScanPath chosen;
    TextScanPath refused;
  };
  const Case cases[] = {
      {"nothing", {}, TextScanPath::kPlain, TextScanPath::kSse2},
      {"SSE2", {0, kSse2, 0, 0, 0}, TextScanPath::kSse2, TextScanPath::kAvx2},
      {"AVX2, registers saved",
       {kAvxState, kSse2, kAvx2, 0, kYmmSaved},
       TextScanPath::kAvx2,
       TextScanPath::kAvx512},
      {"AVX2, 32-byte halves not saved",
       {kAvxState, kSse2, kAvx2, 0, 0x3},
       TextScanPath::kSse2,
       TextScanPath::kAvx2},
      {"AVX2, XCR0 without OSXSAVE",
       {kAvx, kSse2, kAvx2, 0, kYmmSaved},
       TextScanPath::kSse2,
       TextScanPath::kAvx2},
      {"AVX2 without AVX",
       {kOsXsave, kSse2, kAvx2, 0, kYmmSaved},
       TextScanPath::kSse2,
       TextScanPath::kAvx2},
      {"AVX2, AVX-512F",
       {kAvxState, kSse2, kAvx2 | kAvx512F, 0, kZmmSaved},
       TextScanPath::kAvx2,
       TextScanPath::kAvx512},
      {"AVX2, AVX-512F, AVX-512VBMI2",
       {kAvxState, kSse2, kAvx2 | kAvx512F, kAvx512Vbmi2, kZmmSaved},
       TextScanPath::kAvx2,
       TextScanPath::kAvx512},
      {"AVX2, AVX-512BW",
       {kAvxState, kSse2, kAvx2 | kAvx512Bw, 0, kZmmSaved},
       TextScanPath::kAvx2,
       TextScanPath::kAvx512},
      {"AVX2, AVX-512F, AVX-512BW, 64-byte registers not saved",
       {kAvxState, kSse2, kAvx2 | kAvx512F | kAvx512Bw, 0, kYmmSaved},
       TextScanPath::kAvx2,
       TextScanPath::kAvx512},
      {"AVX2, AVX-512F, AVX-512BW",
       {kAvxState, kSse2, kAvx2 | kAvx512F | kAvx512Bw, 0, kZmmSaved},
       TextScanPath::kAvx512,
       TextScanPath::kAvx512Vbmi2},
      {"AVX2, AVX-512F, AVX-512BW, VBMI, VBMI2, POPCNT",
       {kAvxState | kPopcnt, kSse2, kAvx2 | kAvx512F | kAvx512Bw, kAvx512Vbmi | kAvx512Vbmi2,
        kZmmSaved},
       TextScanPath::kAvx512Vbmi2,
       TextScanPath::kNeon},
      {"AVX2, AVX-512F, AVX-512BW, VBMI, VBMI2, POPCNT, 64-byte registers not saved",
       {kAvxState | kPopcnt, kSse2, kAvx2 | kAvx512F | kAvx512Bw, kAvx512Vbmi | kAvx512Vbmi2,
        kYmmSaved},
       TextScanPath::kAvx2,
       TextScanPath::kAvx512Vbmi2},
      {"AVX2, AVX-512F, AVX-512BW, VBMI2, POPCNT",
       {kAvxState | kPopcnt, kSse2, kAvx2 | kAvx512F | kAvx512Bw, kAvx512Vbmi2, kZmmSaved},
       TextScanPath::kAvx512,
       TextScanPath::kAvx512Vbmi2},
      {"AVX2, AVX-512F, AVX-512BW, VBMI, VBMI2",
       {kAvxState, kSse2, kAvx2 | kAvx512F | kAvx512Bw, kAvx512Vbmi | kAvx512Vbmi2, kZmmSaved},
       TextScanPath::kAvx512,
       TextScanPath::kAvx512Vbmi2},
  };
  unforceTextScan();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    setProcessorFeatures(c.features);
    EXPECT_EQ(chosenTextScan(), c.chosen);
    EXPECT_EQ(textScan(), textScanFor(c.chosen));
    EXPECT_FALSE(canRunTextScan(c.refused));
    EXPECT_FALSE(forceTextScan(c.refused));
    EXPECT_EQ(chosenTextScan(), c.chosen);
  }
  setProcessorFeatures(std::nullopt);
}

#if defined(__x86_64__) || defined(__i386__)
// On this x86 processor, the units read from it are the ones the
// compiler's own run-time detection finds.
TEST(TextScan, ReadsThisProcessorsUnits) {
  setProcessorFeatures(std::nullopt);
  __builtin_cpu_init();
  const ProcessorUnits units = processorUnits();
  EXPECT_EQ((units & kSse2Unit) != 0, __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ((units & kAvx2Unit) != 0, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ((units & kAvx512FUnit) != 0, __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ((units & kAvx512BwUnit) != 0, __builtin_cpu_supports("avx512bw") != 0);
  EXPECT_EQ((units & kAvx512VbmiUnit) != 0, __builtin_cpu_supports("avx512vbmi") != 0);
  EXPECT_EQ((units & kAvx512Vbmi2Unit) != 0, __builtin_cpu_supports("avx512vbmi2") != 0);
  EXPECT_EQ((units & kPopcntUnit) != 0, __builtin_cpu_supports("popcnt") != 0);
}
#endif

// On this processor: the path chosen is the first in rank order that runs;
// a path that cannot run is not taken when forced, and the plain loop
// always runs.
TEST(TextScan, ChoosesTheFirstThatRuns) {
  unforceTextScan();
  TextScanPath first = TextScanPath::kPlain;
  for (const TextScanPathEntry& entry : textScanPaths()) {
    if (canRunTextScan(entry.path)) {
      first = entry.path;
      break;
    }
  }
  EXPECT_EQ(chosenTextScan(), first);
  for (const TextScanPathEntry& entry : textScanPaths()) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_EQ(forceTextScan(entry.path), canRunTextScan(entry.path));
    if (canRunTextScan(entry.path)) {
      EXPECT_EQ(textScan(), entry.scan);
    }
  }
  unforceTextScan();
  EXPECT_EQ(chosenTextScan(), first);
  EXPECT_TRUE(canRunTextScan(TextScanPath::kPlain));
}

}  // namespace
}  // namespace devantrel
