// Files of 2 GiB and more: a document whose records lie around 2^31 is read
// there, and an output that grows past 2^31 bytes is written whole, on every
// processor the program is built for (a 32-bit one included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

constexpr uint64_t kTwoGiB = uint64_t{1} << 31;

// A record's bytes and where in the file they lie.
struct Placed {
  uint32_t start;
  Bytes bytes;
};

// The header and record list of a database named "Far" whose records start
// where `records` say; the records' bytes are placed by the caller.
Bytes headerOf(const std::vector<Placed>& records) {
  DocumentBuilder doc("Far");
  for (size_t i = 0; i < records.size(); ++i) {
    doc.add(records[i].bytes);
    doc.setRecordStart(static_cast<int>(i), records[i].start);
  }
  Bytes whole = doc.build();
  whole.resize(78 + 8 * records.size() + 2);
  return whole;
}

// Writes `header` at the start of a new file and each record at its start,
// the later over the earlier, leaving holes between them (a sparse file
// where the file system has them). False when the file cannot be written.
bool writePlaced(const std::string& path, const Bytes& header, const std::vector<Placed>& records) {
  std::fstream out(pathOf(path), std::ios::out | std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  for (const Placed& r : records) {
    out.seekp(static_cast<std::streamoff>(r.start));
    out.write(reinterpret_cast<const char*>(r.bytes.data()),
              static_cast<std::streamsize>(r.bytes.size()));
  }
  out.close();
  return !out.fail();
}

// A text of `size` letters, digits and spaces, no two runs of it alike at
// nearby offsets, so that a piece written in the wrong place shows.
std::string patternText(size_t size) {
  std::string text;
  const char kSymbols[] = "abcdefghijklmnopqrstuvwxyz0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (size_t i = 0; i < size; ++i) text += kSymbols[(i * 7 + i / 61) % (sizeof kSymbols - 1)];
  return text;
}

class LargeFiles : public ::testing::Test {
 protected:
  ProcessResult devantrel(const std::string& input, const std::string& output) {
    return runProcess(DEVANTREL_EXE, {"devantrel", input, output}, "", dir_.path());
  }

  ScratchFolder dir_;
};

// Records read at their starts around 2^31 give the same folio source as
// the same records placed near the start of a small file: a string and an
// object header that run across 2^31, and a record tag that does. A start
// of 2^31 or more lies past the end of the file however long it is, so the
// records there read as unknown objects.
TEST_F(LargeFiles, RecordsAroundTwoGiBReadAsNearTheStart) {
  // The small file holds the records below 2^31 this much nearer its start.
  constexpr uint32_t kNearer = 0x7FF00000;
  struct Case {
    const char* name;
    std::vector<Placed> records;
    std::string console;  // after the banner
  };
  const Case cases[] = {
      {"a string across 2^31, then a record back below",
       {{0x7FFFF000, objectRecord(object(kLabel, {"across " + patternText(6000)}))},
        {0x7FFF0000, textResourceRecord("back below")}},
       "Found database 'Far', 2 records\n   0. Found object type LABEL\n"
       "   1. Found TRES text resource\n"},
      {"an object header across 2^31",
       {{0x7FFFFFE0, objectRecord(object(kWindow, {"header across", "!@1"}))},
        {0x7FFFF000, textResourceRecord("below")}},
       "Found database 'Far', 2 records\n   0. Found object type WINDOW\n"
       "   1. Found TRES text resource\n"},
      {"a record tag across 2^31",
       {{0x7FFFFFFF, textResourceRecord("tag across")}},
       "Found database 'Far', 1 records\n   0. Found TRES text resource\n"},
      {"records at 2^31 and at the end of 32 bits, then one below",
       {{0x80000000, textResourceRecord("at 2^31")},
        {0xFFFFFFF0, textResourceRecord("at the end of 32 bits")},
        {0x7FFFF000, textResourceRecord("below")}},
       "Found database 'Far', 3 records\n   0. Found unknown object\n"
       "   1. Found unknown object\n   2. Found TRES text resource\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Placed> near;
    for (const Placed& r : c.records) {
      if (r.start < kTwoGiB) near.push_back({r.start - kNearer, r.bytes});
    }
    std::vector<Placed> nearStarts = c.records;
    for (Placed& r : nearStarts) {
      if (r.start < kTwoGiB) r.start -= kNearer;
    }
    ASSERT_TRUE(writePlaced(dir_.file("near.pdb"), headerOf(nearStarts), near));
    if (!writePlaced(dir_.file("far.pdb"), headerOf(c.records), c.records)) {
      GTEST_SKIP() << "the file system of " << dir_.path()
                   << " cannot hold a file of more than 2 GiB";
    }
    ProcessResult expected = devantrel("near.pdb", "near.txt");
    ASSERT_EQ(expected.out, kBanner + c.console + kDone);
    ProcessResult r = devantrel("far.pdb", "far.txt");
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(dir_.file("far.txt")), readFile(dir_.file("near.txt")));
    std::filesystem::remove(dir_.file("far.pdb"));
  }
}

// "Shared": `count` records whose list entries all give the start of one
// text resource holding `text`.
Bytes sharedTextResource(const std::string& text, int count) {
  DocumentBuilder doc("Shared");
  doc.addTextResource(text);
  Bytes one = doc.build();
  const uint32_t start = 78 + 8 * static_cast<uint32_t>(count) + 2;
  Bytes out(one.begin(), one.begin() + 76);
  putBE16(out, static_cast<uint16_t>(count));
  for (int i = 0; i < count; ++i) {
    putBE32(out, start);
    putBE32(out, 0);
  }
  putBE16(out, 0);
  out.insert(out.end(), one.begin() + 88, one.end());
  return out;
}

std::string labelOf(int index) {
  char label[32];
  std::snprintf(label, sizeof label, "TRES ln%04d\n", index + 1);
  return label;
}

// A document of 70 KB whose records share one text writes an output of more
// than 2 GiB, whole and byte for byte: the output of one record, repeated
// with each record's own label.
TEST_F(LargeFiles, OutputOfMoreThanTwoGiB) {
  const std::string text = patternText(70000);
  // The output's header, one record's text after its label and the output's
  // end, from documents of one and two records.
  auto convert = [&](int count) {
    Bytes doc = sharedTextResource(text, count);
    writeFile(dir_.file("doc.pdb"), std::string(doc.begin(), doc.end()));
    EXPECT_EQ(devantrel("doc.pdb", "out.txt").status, 0);
    return readFile(dir_.file("out.txt"));
  };
  const std::string one = convert(1), two = convert(2);
  const size_t head = one.find(labelOf(0));
  const size_t second = two.find(labelOf(1));
  ASSERT_NE(head, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  const std::string header = one.substr(0, head);
  const std::string body = two.substr(head + labelOf(0).size(), second - head - labelOf(0).size());
  const std::string end = one.substr(head + labelOf(0).size() + body.size());
  ASSERT_EQ(two, header + labelOf(0) + body + labelOf(1) + body + end);
  ASSERT_GT(body.size(), text.size());

  // Enough records for 2 GiB and 1 MiB.
  int count = 0;
  uint64_t size = header.size() + end.size();
  while (size < kTwoGiB + (1u << 20)) size += labelOf(count++).size() + body.size();
  ASSERT_LT(count, 32768);
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(pathOf(dir_.path()), error);
  if (error || space.available < size + (uint64_t{256} << 20)) {
    GTEST_SKIP() << "the file system of " << dir_.path() << " has no room for an output of "
                 << (size >> 20) << " MiB";
  }
  Bytes doc = sharedTextResource(text, count);
  writeFile(dir_.file("doc.pdb"), std::string(doc.begin(), doc.end()));
  ProcessResult r = devantrel("doc.pdb", "out.txt");
  std::string console =
      kBanner + "Found database 'Shared', " + std::to_string(count) + " records\n";
  for (int i = 0; i < count; ++i) {
    console += "   " + std::to_string(i) + ". Found TRES text resource\n";
  }
  // Compared whole but shown by its end: a diff of 30000 lines would not fit
  // a 32-bit process.
  EXPECT_TRUE(r.out == console + kDone)
      << "the console ends in:\n"
      << r.out.substr(r.out.size() - std::min<size_t>(r.out.size(), 300));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Read back piece by piece: the first piece that differs is named.
  ASSERT_EQ(std::filesystem::file_size(pathOf(dir_.file("out.txt")), error), size);
  std::ifstream in(pathOf(dir_.file("out.txt")), std::ios::binary);
  std::string piece;
  uint64_t at = 0;
  auto next = [&](const std::string& expected) {
    piece.resize(expected.size());
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    bool same = in && piece == expected;
    at += expected.size();
    return same;
  };
  ASSERT_TRUE(next(header));
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(next(labelOf(i)) && next(body)) << "record " << i << ", before offset " << at;
  }
  ASSERT_TRUE(next(end));
  EXPECT_EQ(in.get(), std::ifstream::traits_type::eof());
}

}  // namespace
}  // namespace devantrel::testing
