#include "objects/TextScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "objects/TextBlock.h"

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
  const std::string stops[] = {
      "\t",      "\r",       "@",       "@12345@", "@1234@",
      "@12345x", "@@01234@", "@99999@", "@09999@", std::string(1, '\0') + "after"};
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

class TextScanPaths : public ::testing::TestWithParam<TextScanPath> {
 protected:
  void TearDown() override { unforceTextScan(); }
};

// Every path writes what the plain loop writes, and stops reading where it
// stops.
TEST_P(TextScanPaths, EqualThePlainLoop) {
  const TextScanPath path = GetParam();
  if (!canRunTextScan(path)) {
    GTEST_SKIP() << "the " << textScanPathName(path) << " path is not built here or the "
                 << "processor does not run it";
  }
  for (size_t bufferSize : {size_t{16}, size_t{100}, size_t{128}, size_t{129}, size_t{200},
                            size_t{4096 + 64}, size_t{64 * 1024}}) {
    for (const Text& text : texts()) {
      SCOPED_TRACE(text.name + ", buffer of " + std::to_string(bufferSize));
      std::string plain = writeWith(TextScanPath::kPlain, text.stored, text.count, bufferSize);
      ASSERT_EQ(writeWith(path, text.stored, text.count, bufferSize), plain);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, TextScanPaths, ::testing::ValuesIn(kTextScanPaths),
                         [](const auto& info) {
                           std::string name(textScanPathName(info.param));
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

// The path chosen is the widest that runs; a path that cannot run is not
// taken when forced.
TEST(TextScan, ChoosesTheWidestThatRuns) {
  unforceTextScan();
  TextScanPath widest = TextScanPath::kPlain;
  for (TextScanPath path : {TextScanPath::kWasmSimd, TextScanPath::kNeon, TextScanPath::kSse2,
                            TextScanPath::kAvx2, TextScanPath::kAvx512}) {
    if (canRunTextScan(path)) widest = path;
  }
  EXPECT_EQ(chosenTextScan(), widest);
  for (TextScanPath path : kTextScanPaths) {
    SCOPED_TRACE(std::string(textScanPathName(path)));
    EXPECT_EQ(forceTextScan(path), canRunTextScan(path));
  }
  unforceTextScan();
  EXPECT_EQ(chosenTextScan(), widest);
  EXPECT_TRUE(canRunTextScan(TextScanPath::kPlain));
}

}  // namespace
}  // namespace devantrel
