#include "container/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <span>
#include <vector>

#include "container/Container.h"
#include "tests/builder/DocumentBuilder.h"

namespace devantrel {
namespace {

using testing::Bytes;

TEST(ByteReader, BigEndianReadsNearTheEnd) {
  struct Case {
    Bytes bytes;
    uint16_t be16;
    uint32_t be32;
  };
  const Case cases[] = {
      {{}, 0xFFFF, 0xFFFFFFFF},
      {{0x12}, 0xFFFF, 0x12FFFFFF},
      {{0x00}, 0xFFFF, 0x00FFFFFF},
      {{0x12, 0x34}, 0x1234, 0x1234FFFF},
      {{0xFF, 0xFE, 0x01}, 0xFFFE, 0xFFFE01FF},
      {{0x80, 0x01, 0x02, 0x03}, 0x8001, 0x80010203},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    MemorySource source(c.bytes);
    ByteReader a(source), b(source);
    EXPECT_EQ(a.readBE16(), c.be16);
    EXPECT_EQ(b.readBE32(), c.be32);
  }
}

TEST(ByteReader, ReadByteStaysAtTheEndUntilASeek) {
  Bytes bytes = {7, 8};
  MemorySource source(bytes);
  ByteReader in(source);
  in.seek(1);
  EXPECT_EQ(in.readByte(), 8);
  EXPECT_EQ(in.readByte(), -1);
  EXPECT_EQ(in.readByte(), -1);
  EXPECT_EQ(in.position(), 2u);
  in.seek(0);
  EXPECT_EQ(in.readByte(), 7);
  in.seek(1000);
  EXPECT_EQ(in.readByte(), -1);
  in.skip(ByteReader::kPastEnd);  // saturates instead of wrapping
  EXPECT_EQ(in.readByte(), -1);
}

// A tiny buffer makes every window, block and set-back cross buffer edges.
TEST(ByteReader, WindowsBlocksAndSetBacksAcrossBufferEdges) {
  Bytes bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<uint8_t>(i % 10 == 9 ? '@' : 'a' + i % 10));
  MemorySource source(bytes);
  ByteReader in(source, 16);
  std::string text;
  for (;;) {
    auto window = in.window();
    if (window.empty()) break;
    EXPECT_LE(window.size(), 16u);
    // Take up to the first '@' and the '@'; read ahead, then set back.
    auto at = std::find(window.begin(), window.end(), '@');
    size_t taken = static_cast<size_t>(at - window.begin()) + (at != window.end());
    text.append(window.begin(), window.begin() + static_cast<ptrdiff_t>(taken));
    in.advance(taken);
    uint64_t here = in.position();
    in.readBE32();
    in.seek(here);
  }
  EXPECT_EQ(text, std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(in.readByte(), -1);
  EXPECT_TRUE(in.window().empty());

  std::array<uint8_t, 40> block;
  block.fill(0xEE);
  in.seek(70);
  EXPECT_EQ(in.readBlock(block), 30u);
  EXPECT_EQ(block[0], bytes[70]);
  EXPECT_EQ(block[29], bytes[99]);
  EXPECT_EQ(block[30], 0xEE);  // the rest is left as it was
}

// copyUntilStop stops at the first stop byte wherever it falls among the
// sixteen bytes looked at together, and copies every byte before it. Bytes
// that differ from a stop byte only in their high bit must not stop a run.
TEST(StopBytes, CopyUntilTheFirstStopByte) {
  constexpr StopBytes kStops{'\0', '\r', '\t', '@'};
  const uint8_t fill[] = {'a', 0xC0, 0x80, 0x8D, 0x89, 0x41, 0x3F, 0xFF, 0x0C, 0x0E};
  const uint8_t stops[] = {'@', '\0', '\r', '\t'};
  for (size_t length = 0; length <= 40; ++length) {
    for (bool withStop : {true, false}) {
      Bytes bytes;
      for (size_t i = 0; i < length; ++i) bytes.push_back(fill[(length + i) % std::size(fill)]);
      if (withStop) bytes.push_back(stops[length % 4]);
      bytes.insert(bytes.end(), {'x', '@', 'y'});
      const uint8_t* end = bytes.data() + length + (withStop ? 1 : 0);
      std::vector<char> out(bytes.size() + 16, '#');
      const uint8_t* stop = kStops.copyUntilStop(bytes.data(), end, out.data());
      ASSERT_EQ(stop, bytes.data() + length) << length;
      ASSERT_EQ(std::string(out.data(), length), std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length)));
    }
  }
}

// Counts the reads that reach the source.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::span<const uint8_t> bytes) : memory_(bytes) {}
  size_t readAt(uint64_t offset, std::span<uint8_t> buffer) override {
    ++reads;
    return memory_.readAt(offset, buffer);
  }
  int reads = 0;

 private:
  MemorySource memory_;
};

// A walk that reads one list entry, then a whole record spanning several
// buffers, keeps the list in the other buffer: each part of the list and of
// the records is read from the source once.
TEST(ByteReader, RecordsReadOnDoNotPushOutTheRecordList) {
  Bytes bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  CountingSource source(bytes);
  ByteReader in(source, 16);
  for (int record = 0; record < 8; ++record) {
    in.seek(8 * static_cast<uint64_t>(record));  // list entries: 64 bytes, 4 buffers
    in.readBE32();
    in.seek(200 + 48 * static_cast<uint64_t>(record));  // records of 48 bytes, 3 buffers each
    for (int i = 0; i < 48; ++i) ASSERT_EQ(in.readByte(), (200 + 48 * record + i) % 256);
  }
  EXPECT_EQ(source.reads, 4 + 8 * 3);
}

TEST(Container, HeaderFieldsOfShortAndOddDatabases) {
  testing::DocumentBuilder doc;
  doc.setRecordCount(0x8000);
  Bytes full = doc.build();
  MemorySource fullSource(full);
  ByteReader in(fullSource);
  EXPECT_EQ(readContainerHeader(in).creator, kVantrelCreator);
  EXPECT_EQ(readContainerHeader(in).recordCount, -32768);

  Bytes cut(full.begin(), full.begin() + 77);
  MemorySource cutSource(cut);
  ByteReader cutIn(cutSource);
  EXPECT_EQ(readContainerHeader(cutIn).creator, kVantrelCreator);
  EXPECT_EQ(readContainerHeader(cutIn).recordCount, -1);
  EXPECT_EQ(readRecordEntry(cutIn, 0), 0xFFFFFFFFu);
}

TEST(Container, DatabaseNameEndsAtNulOrFillsTheField) {
  Bytes named = testing::DocumentBuilder("Birds").build();
  Bytes full = testing::DocumentBuilder(std::string(32, 'N')).build();
  MemorySource a(named), b(full);
  ByteReader ra(a), rb(b);
  EXPECT_EQ(readDatabaseName(ra).text(), "Birds");
  EXPECT_EQ(readDatabaseName(rb).text(), std::string(32, 'N'));
}

// An input of 'x' bytes that never ends, as large as any offset asks.
class EndlessSource final : public ByteSource {
 public:
  size_t readAt(uint64_t, std::span<uint8_t> buffer) override {
    std::fill(buffer.begin(), buffer.end(), 'x');
    return buffer.size();
  }
};

TEST(Container, RecordStartsFromTwoGigabytesOnLieBeyondTheEnd) {
  Bytes bytes(64, 'x');
  MemorySource source(bytes);
  ByteReader in(source);
  for (uint32_t start : {0x80000000u, 0xFFFFFFFFu, 64u}) {
    seekToRecord(in, start);
    EXPECT_EQ(in.readBE32(), 0xFFFFFFFFu) << start;
  }
  seekToRecord(in, 60);
  EXPECT_EQ(in.readBE32(), fourCC("xxxx"));

  // Also when the input is that large: a source that has a byte everywhere.
  EndlessSource endless;
  ByteReader large(endless);
  seekToRecord(large, 0x7FFFFFFF);
  EXPECT_EQ(large.readBE32(), fourCC("xxxx"));
  for (uint32_t start : {0x80000000u, 0xFFFFFFFFu}) {
    seekToRecord(large, start);
    EXPECT_EQ(large.readBE32(), 0xFFFFFFFFu) << start;
  }
}

}  // namespace
}  // namespace devantrel
