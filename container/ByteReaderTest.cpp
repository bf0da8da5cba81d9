#include "container/ByteReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "container/Container.h"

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

// The bytes of a small input: ten letters a run, the tenth an "@".
Bytes tenLetterRuns() {
  Bytes bytes;
  for (int i = 0; i < 100; ++i)
    bytes.push_back(static_cast<uint8_t>(i % 10 == 9 ? '@' : 'a' + i % 10));
  return bytes;
}

// A tiny buffer makes every window and set-back cross buffer edges: taking
// windows up to each "@", reading ahead and setting back reads the input
// whole, in order, and ends at its end.
// Once met, the end of the input stays where it was, though the source
// grows after: a refill from before it, a seek past it and a read at it
// all find the input as it was (a file that grows while the run waits).
TEST(ByteReader, TheEndOnceMetStaysWhereItWas) {
  Bytes bytes(40, 1);
  Bytes grown(100, 2);
  std::copy(bytes.begin(), bytes.end(), grown.begin());
  for (size_t bufferSize : {size_t{16}, size_t{64}}) {
    SCOPED_TRACE(bufferSize);
    MemorySource first(bytes), later(grown);
    // Serves `bytes` until it has met their end, then `grown`.
    struct Growing final : ByteSource {
      MemorySource *now, *after;
      std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override {
        std::optional<size_t> got = now->readAt(offset, buffer);
        if (got && *got < buffer.size()) now = after;
        return got;
      }
    } source;
    source.now = &first;
    source.after = &later;
    ByteReader in(source, bufferSize);
    in.seek(30);
    std::vector<uint8_t> rest(20, 0);
    EXPECT_EQ(in.readBlock(rest), 10u);
    in.seek(20);
    EXPECT_EQ(in.window(ByteReader::kMinBufferSize).size(), std::min<size_t>(20, bufferSize));
    in.seek(39);
    EXPECT_EQ(in.readBE16(), 0xFFFF);
    in.seek(40);
    EXPECT_EQ(in.readByte(), -1);
    in.seek(50);
    EXPECT_EQ(in.readByte(), -1);
    in.seek(0);
    EXPECT_EQ(in.readBlock(rest), 20u);
    EXPECT_EQ(in.position(), 20u);
  }
}

TEST(ByteReader, WindowsAndSetBacksAcrossBufferEdges) {
  const Bytes bytes = tenLetterRuns();
  MemorySource source(bytes);
  ByteReader in(source, 16);
  std::string text;
  for (;;) {
    auto window = in.window();
    if (window.empty()) break;
    EXPECT_LE(window.size(), 16u);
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
}

// A window asked for at least seven bytes holds them wherever the position
// falls in the buffer, and fewer only where the input ends.
TEST(ByteReader, WindowOfAtLeastSevenBytesWhereverThePositionFalls) {
  const Bytes bytes = tenLetterRuns();
  MemorySource source(bytes);
  ByteReader in(source, 16);
  for (uint64_t at = 0; at <= bytes.size(); ++at) {
    SCOPED_TRACE(at);
    in.seek(at);
    in.readByte();  // leaves a buffer around the position
    in.seek(at);
    auto window = in.window(7);
    ASSERT_EQ(window.size() >= 7, at + 7 <= bytes.size());
    if (!window.empty()) {
      ASSERT_EQ(window[0], bytes[at]);
    }
  }
}

// A block read across the end copies what there is and leaves the rest of
// the block as it was.
TEST(ByteReader, BlockAcrossTheEndLeavesTheRestAsItWas) {
  const Bytes bytes = tenLetterRuns();
  MemorySource source(bytes);
  ByteReader in(source, 16);
  std::array<uint8_t, 40> block;
  block.fill(0xEE);
  in.seek(70);
  EXPECT_EQ(in.readBlock(block), 30u);
  EXPECT_EQ(block[0], bytes[70]);
  EXPECT_EQ(block[29], bytes[99]);
  EXPECT_EQ(block[30], 0xEE);
}

// A source whose reads fail from `failFrom` on, as a damaged medium's do.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::span<const uint8_t> bytes, uint64_t failFrom)
      : memory_(bytes), failFrom_(failFrom) {}
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override {
    if (offset + buffer.size() > failFrom_) return std::nullopt;
    return memory_.readAt(offset, buffer);
  }

 private:
  MemorySource memory_;
  uint64_t failFrom_;
};

// A read error is not the end of the input: the reads give the past-end
// values, as at the end, and the reader remembers the failure. The real end
// of the input is no failure.
TEST(ByteReader, ReadErrorsReadAsTheEndAndAreRemembered) {
  Bytes bytes(100, 'x');
  FailingSource failing(bytes, 40);
  ByteReader in(failing, 16);
  in.seek(20);
  EXPECT_EQ(in.readBE32(), fourCC("xxxx"));
  EXPECT_FALSE(in.failed());
  in.seek(36);
  EXPECT_EQ(in.readByte(), -1);
  EXPECT_EQ(in.readBE32(), 0xFFFFFFFFu);
  EXPECT_TRUE(in.failed());

  MemorySource whole(bytes);
  ByteReader atEnd(whole, 16);
  atEnd.seek(98);
  EXPECT_EQ(atEnd.readBE32(), 0x7878FFFFu);
  EXPECT_FALSE(atEnd.failed());
}

}  // namespace
}  // namespace devantrel
