#include "objects/ObjectHeader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "objects/Vocabulary.h"

namespace devantrel {
namespace {

using testing::Bytes;
using ::testing::ElementsAreArray;
using testing::kLabel, testing::kList, testing::kMath, testing::kPopImage;
using testing::ObjectSpec;

struct Decoded {
  ObjectHeader header;
  uint64_t textBlockAt;  // where the input stood afterwards
};

Decoded decode(const Bytes& record, ObjectHeader header = {}) {
  MemorySource source(record);
  ByteReader in(source);
  in.seek(4);
  decodeObjectHeader(in, header);
  return {header, in.position()};
}

Decoded decode(const ObjectSpec& fields, ObjectHeader header = {}) {
  return decode(testing::objectRecord(fields), header);
}

std::vector<int16_t> stops(const ObjectHeader& h) {
  return {h.tabStops.begin(), h.tabStops.begin() + h.tabCount};
}

ObjectSpec withWords(int16_t type, int16_t tabCount, std::array<int16_t, 8> words,
                     int8_t version = 5) {
  ObjectSpec s;
  s.type = type;
  s.tabCount = tabCount;
  s.words = words;
  s.version = version;
  return s;
}

TEST(DecodeObjectHeader, TabStopsAndWhereTheTextBlockBegins) {
  struct Case {
    const char* name;
    ObjectSpec fields;
    std::vector<int16_t> tabs;  // the stops in use after decoding
    uint64_t textBlockAt;
  };
  ObjectSpec ten = withWords(kList, 10, {1, 1, 1, 1, 1, 1, 1, 1});
  ten.tabList = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  ObjectSpec nine = withWords(kLabel, 9, {}, 4);
  nine.tabList = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const Case cases[] = {
      {"three stops", testing::threeInlineTabStops(), {10, 30, 60}, 130},
      {"three stops, version 4", withWords(kList, 3, {10, 20, 30}, 4), {10, 30, 60}, 118},
      {"8 inline", withWords(kLabel, 8, {1, 1, 1, 1, 1, 1, 1, 1}), {1, 2, 3, 4, 5, 6, 7, 8}, 130},
      {"trim to the last non-zero", withWords(kList, 2, {10, -10}), {10}, 130},
      {"all zero", withWords(kList, 5, {}), {}, 130},
      {"count 0 keeps 0", withWords(kList, 0, {7, 7}), {}, 130},
      {"16-bit wrap", testing::tabStopsThatWrap(), {30000, -5536}, 130},
      {"list replaces inline stops", ten, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}, 150},
      {"nine, version 4", nine, {1, 3, 6, 10, 15, 21, 28, 36, 45}, 136},
      {"negative count becomes 0", testing::negativeTabCount(), {}, 130},
      {"version byte 0x90 is below 5", withWords(kList, 1, {9}, -112), {9}, 118},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.fields);
    EXPECT_THAT(stops(d.header), ElementsAreArray(c.tabs));
    EXPECT_EQ(d.textBlockAt, c.textBlockAt);
  }
}

// The eight words at offset 44 are the type's own words, or its tab stops
// when the count says so; what they are not is left as the last record
// left it. A POPIMAGE's SX and SY are its first two words as stored, also
// when the count makes them tab stops or a list follows.
TEST(DecodeObjectHeader, InlineWordsAreTheTypesOwnOrTabStops) {
  ObjectHeader before;
  before.tabStops.fill(77);
  before.typeWords.fill(66);
  ObjectSpec popList = withWords(kPopImage, 10, {3, 4});
  popList.tabList = std::vector<int16_t>(10, 2);
  struct Case {
    const char* rule;
    ObjectSpec fields;
    std::vector<int16_t> tabs;       // the tab stops in use afterwards
    std::vector<int16_t> typeWords;  // the first type words afterwards
    int16_t firstTabStop;            // the first stop kept, in use or not
  };
  const Case cases[] = {
      {"a count of 0: the type's own words; the stops untouched",
       withWords(kLabel, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
       {},
       {1, 2, 3, 4, 5, 6, 7, 8},
       77},
      {"a count: tab stops; the type's words untouched",
       withWords(kLabel, 4, {1, 2, 3, 4}),
       {1, 3, 6, 10},
       {66, 66},
       1},
      {"POPIMAGE with inline tab stops", testing::popImageWithTabStops(), {40, 90}, {40, 50}, 40},
      {"POPIMAGE with a list of stops", popList, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {3, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ObjectHeader h = decode(c.fields, before).header;
    EXPECT_THAT(stops(h), ElementsAreArray(c.tabs));
    EXPECT_THAT(std::vector<int16_t>(h.typeWords.begin(), h.typeWords.begin() + c.typeWords.size()),
                ElementsAreArray(c.typeWords));
    EXPECT_EQ(h.tabStops[0], c.firstTabStop);
  }
}

TEST(DecodeObjectHeader, MoreThanSixtyFourStopsKeepTheFirstSixtyFour) {
  Decoded d = decode(testing::seventyTabStops());
  EXPECT_EQ(d.header.tabCount, 64);
  EXPECT_EQ(d.header.tabStops[63], 64);
  EXPECT_EQ(d.textBlockAt, 118u + 140 + 12);
}

TEST(DecodeObjectHeader, FieldsByOffsetAndSign) {
  ObjectSpec s = testing::object(kMath);
  s.x = -1;
  s.y = 2;
  s.w = 300;
  s.h = -300;
  s.bfont = 1;
  s.font = -1;
  s.links = {3, -1, 5, 0, 0, 0, 0, 32767};
  s.delay = 0;
  s.cycle = 0xC5;
  s.stringCount = -2;
  s.style = 0x80000001;
  s.bx = 7;
  s.bw = -7;
  s.btext = "Go";
  s.record = -12345;
  s.defaultValue = 4;
  s.maxVal = -5;
  s.pages = 0x80000001;
  ObjectHeader h = decode(s).header;
  EXPECT_EQ(h.version, 5);
  EXPECT_EQ(h.type, kMath);
  EXPECT_EQ(h.x, -1);
  EXPECT_EQ(h.w, 300);
  EXPECT_EQ(h.h, -300);
  EXPECT_EQ(h.bfont, 1);
  EXPECT_EQ(h.font, -1);
  EXPECT_THAT(h.links, ElementsAreArray({3, -1, 5, 0, 0, 0, 0, 32767}));
  EXPECT_EQ(h.delay, 0);
  EXPECT_EQ(h.cycle, 0xC5);
  EXPECT_EQ(h.stringCount, -2);
  EXPECT_EQ(h.style, 0x80000001u);
  EXPECT_EQ(h.bx, 7);
  EXPECT_EQ(h.bw, -7);
  EXPECT_EQ(h.btext[0], 'G');
  EXPECT_EQ(h.btext[2], 0);
  EXPECT_EQ(h.record, -12345);
  EXPECT_EQ(h.defaultValue, 4);
  EXPECT_EQ(h.maxVal, -5);
  EXPECT_EQ(h.pages, 0x80000001u);
}

// A header read straight from the buffer, where the buffer holds all of
// it, is the header the reader's checked reads give, field for field, and
// leaves the input at the same place; so is one that the buffer's end cuts
// at any offset, whatever its tab list, and no byte past the buffer is read
// (the asan preset reports any that is); the bytes after it are read from
// the input, not from past the buffer, also where the header's last bytes,
// passed over, lie past it.
TEST(DecodeObjectHeader, WholeInTheBufferOrReadByTheByte) {
  ObjectSpec fields = testing::object(kMath);
  fields.links = {3, -1, 5, 0, 0, 0, 0, 32767};
  fields.style = 0x80000001;
  fields.btext = "Go on";
  fields.pages = 0x80000001;
  std::vector<int16_t> sixtyFour;
  for (int16_t i = 1; i <= 64; ++i) sixtyFour.push_back(i);
  ObjectSpec sixtyFourStops = testing::object(kList);
  testing::setTabStops(sixtyFourStops, sixtyFour);
  ObjectSpec oldVersion = fields;
  oldVersion.version = 4;
  const Bytes records[] = {
      testing::objectRecord(fields),
      testing::objectRecord(withWords(kPopImage, 2, {7, 8, 9, 10, 11, 12, 13, 14})),
      testing::objectRecord(withWords(kLabel, -3, {1, 2, 3, 4, 5, 6, 7, 8})),
      testing::objectRecord(withWords(kLabel, 9, {1, 2, 3, 4, 5, 6, 7, 8})),
      testing::objectRecord(sixtyFourStops),
      testing::objectRecord(oldVersion),
      testing::objectRecord(testing::seventyTabStops()),
      testing::objectRecord(testing::sixtyFourTabStops()),
      testing::objectRecord(testing::twoHundredTabStops()),
      testing::objectRecord(testing::tabCountOf32767()),
  };
  // Buffers of the reader's own size and of a few hundred bytes, whose end
  // falls from the tag's end to past the longest header here (526 bytes).
  constexpr uint32_t kMostLeft = 560;
  for (size_t i = 0; i < std::size(records); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    Bytes padded = records[i];
    padded.resize(padded.size() + 512, 0xA5);
    MemorySource source(padded);
    ByteReader whole(source), byTheByte(source, ByteReader::kMinBufferSize);
    ObjectHeader a, b;
    whole.seek(4);
    byTheByte.seek(4);
    EXPECT_EQ(decodeObjectHeader(whole, a), decodeObjectHeader(byTheByte, b));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(whole.position(), byTheByte.position());

    for (uint32_t bufferSize :
         {uint32_t{kMostLeft + 4}, uint32_t{ByteReader::kDefaultBufferSize}}) {
      for (uint32_t left = 0; left <= kMostLeft; ++left) {
        // The record starts `left` + 4 bytes before the end of the buffer
        // the reader fills first, from the input's start.
        const uint32_t start = bufferSize - left - 4;
        Bytes input(start, 0);
        input.insert(input.end(), padded.begin(), padded.end());
        MemorySource shifted(input);
        ByteReader edge(shifted, bufferSize), checked(shifted, ByteReader::kMinBufferSize);
        edge.readByte();
        edge.seek(start + 4);
        checked.seek(start + 4);
        ObjectHeader e, c;
        bool sameType = decodeObjectHeader(edge, e) == decodeObjectHeader(checked, c);
        // What follows the header is read from where it lies, whatever
        // part of the buffer the header took.
        std::array<uint8_t, 8> edgeNext{}, checkedNext{};
        const bool sameNext =
            edge.readBlock(edgeNext) == checked.readBlock(checkedNext) && edgeNext == checkedNext;
        if (!sameType || !(e == c) || edge.position() != checked.position() || !sameNext) {
          ADD_FAILURE() << "not the byte-by-byte header with " << left << " of its bytes left in a "
                        << bufferSize << "-byte buffer";
          break;
        }
      }
    }
  }
}

TEST(DecodeObjectHeader, VersionBelowFiveCountsAsPageOne) {
  ObjectHeader before;
  before.pages = 0b110;
  ObjectSpec old;
  old.version = 4;
  EXPECT_EQ(decode(old, before).header.pages, 1u);
}

TEST(DecodeObjectHeader, CutShortByTheEndOfTheFile) {
  ObjectSpec s = testing::object(kList);
  s.btext = "ABCDEFGH";
  Bytes record = testing::objectRecord(s);

  ObjectHeader before;
  before.btext.fill('z');
  // The file ends four bytes into BTEXT: the rest of the field stays.
  Decoded inBtext = decode(testing::truncated(record, 82), before);
  EXPECT_EQ(std::string(inBtext.header.btext.begin(), inBtext.header.btext.begin() + 6), "ABCDzz");
  EXPECT_EQ(inBtext.header.record, -1);

  Decoded beforeType = decode(testing::truncated(record, 11));
  EXPECT_EQ(beforeType.header.version, 5);
  EXPECT_EQ(beforeType.header.type, -1);
  EXPECT_EQ(beforeType.header.tabCount, 0);  // -1 read, then made 0

  Decoded beforeVersion = decode(testing::truncated(record, 8));
  EXPECT_EQ(beforeVersion.header.version, -1);
  EXPECT_EQ(beforeVersion.header.pages, 1u);
}

TEST(WriteObjectLine, KeywordAndLabelOrComment) {
  struct Case {
    int index;
    int16_t type;
    const char* output;
  };
  const Case cases[] = {
      {0, 2, "WINDOW ln0001\n"},
      {9999, 35, "DAY ln10000\n"},
      {3, 24, "$$UNUSED1$$ ln0004\n"},
      {4, testing::kFirstUnknownType, "# ln0005: unknown object type 42\n"},
      {5, -1, "# ln0006: unknown object type -1\n"},
  };
  for (const Case& c : cases) {
    StringSink outputSink;
    TextOutput output(outputSink);
    ObjectHeader h;
    h.type = c.type;
    writeObjectLine(c.index, h, lookupObjectType(c.type), output);
    output.flush();
    EXPECT_EQ(outputSink.text, c.output);
  }
}

}  // namespace
}  // namespace devantrel
