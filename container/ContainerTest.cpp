/*
 * Checks the container reads against built, cut and endless inputs. Each input is wrapped in a
 * source and then a ByteReader, which refer to it without copying, so all three stay alive
 * together.
 */
#include "container/Container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"

namespace devantrel {
namespace {

using testing::Bytes;

TEST(Container, HeaderFieldsOfShortAndOddDatabases) {
  Bytes full = testing::negativeRecordCount();
  MemorySource fullSource(full);
  ByteReader in(fullSource);
  EXPECT_EQ(readContainerHeader(in).creator, kVantrelCreator);
  EXPECT_EQ(readContainerHeader(in).recordCount, -32768);

  // The file ends inside the record count.
  Bytes cut = testing::truncated(full, kRecordCountOffset + 1);
  MemorySource cutSource(cut);
  ByteReader cutIn(cutSource);
  EXPECT_EQ(readContainerHeader(cutIn).creator, kVantrelCreator);
  // The cut leaves 77 bytes, so only the count's first byte remains; readBE16 then gives 0xFFFF,
  // which is -1.
  EXPECT_EQ(readContainerHeader(cutIn).recordCount, -1);
  // The entries would start at 78 and 86, both past the cut.
  EXPECT_EQ(readRecordList(cutIn, 2), (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_TRUE(readRecordList(cutIn, -1).empty());
}

TEST(Container, DatabaseNameEndsAtNulOrFillsTheField) {
  Bytes named = testing::DocumentBuilder("Birds").build();
  Bytes full = testing::nameWithoutNul();
  MemorySource a(named), b(full);
  ByteReader ra(a), rb(b);
  EXPECT_EQ(readDatabaseName(ra).text(), "Birds");
  EXPECT_EQ(readDatabaseName(rb).text(), std::string(32, 'Q'));
}

// An input of 'x' bytes that never ends, as large as any offset asks.
class EndlessSource final : public ByteSource {
 public:
  // Fills the whole buffer at every offset, so the reader never meets a short read that would mark
  // an end.
  std::optional<size_t> readAt(uint64_t, std::span<uint8_t> buffer) override {
    std::fill(buffer.begin(), buffer.end(), 'x');
    return buffer.size();
  }
};

TEST(Container, RecordStartsFromTwoGigabytesOnLieBeyondTheEnd) {
  Bytes bytes(64, 'x');
  MemorySource source(bytes);
  ByteReader in(source);
  // 64 is the input's own size, the first position past its bytes.
  for (uint32_t start : {0x80000000u, 0xFFFFFFFFu, 64u}) {
    seekToRecord(in, start);
    EXPECT_EQ(in.readBE32(), 0xFFFFFFFFu) << start;
  }
  // The last start with four whole bytes: 60 + 4 = 64.
  seekToRecord(in, 60);
  EXPECT_EQ(in.readBE32(), fourCC("xxxx"));

  // Also when the input is that large: a source that has a byte everywhere.
  EndlessSource endless;
  ByteReader large(endless);
  // The largest start that is sought as it stands.
  seekToRecord(large, 0x7FFFFFFF);
  EXPECT_EQ(large.readBE32(), fourCC("xxxx"));
  for (uint32_t start : {0x80000000u, 0xFFFFFFFFu}) {
    seekToRecord(large, start);
    // The seek went to kPastEnd, where the reader's fill() gives up before asking the source.
    EXPECT_EQ(large.readBE32(), 0xFFFFFFFFu) << start;
  }
}

}  // namespace
}  // namespace devantrel
