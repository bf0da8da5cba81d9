#include "objects/TextBlock.h"

#include <gtest/gtest.h>

#include "builder/DocumentBuilder.h"
#include "objects/TextScan.h"

namespace devantrel {
namespace {

using testing::Bytes;

struct Written {
  std::string text;
  uint64_t endedAt;
};

Written writeBlock(const Bytes& block, int16_t count, Param keyword = Param::TEXT,
                   size_t bufferSize = 64 * 1024) {
  MemorySource source(block);
  ByteReader in(source, bufferSize);
  StringSink sink;
  TextOutput out(sink);
  writeTextBlock(in, out, count, keyword);
  out.flush();
  return {sink.text, in.position()};
}

std::string strings(std::initializer_list<std::string> list) {
  std::string all;
  for (const std::string& s : list) all += s + '\0';
  return all;
}

// The bytes of one string, as written.
TEST(TextBlock, StringsAsWritten) {
  struct Case {
    std::string stored;  // the string bytes, NUL included
    std::string written;
    int16_t count = 1;
  };
  const Case cases[] = {
      {strings({""}), "\tTEXT\n\t\t\"\"\n"},
      {strings({"plain \"quoted\" \\ text"}), "\tTEXT\n\t\t\"plain \"quoted\" \\ text\"\n"},
      {strings({"a\tb\rc\nd\xE9"}), "\tTEXT\n\t\t\"a\" \"b\"\n\t\t\"c\nd\xE9\"\n"},
      {strings({"!@12"}), "\tTEXT @ln0013\n"},
      {strings({"!@ \t-5"}), "\tTEXT @ln-004\n"},
      {strings({"!@\r\n\v\f5"}), "\tTEXT @ln0006\n"},
      {strings({"!@+7"}), "\tTEXT @ln0008\n"},
      {strings({"!@"}), "\tTEXT @ln0000\n"},
      {strings({"!@x"}), "\tTEXT @ln0000\n"},  // the x is the dropped byte
      // The x stays unread and is dropped, so the next string begins at the NUL.
      {strings({"!@x", "ab"}), "\tTEXT @ln0000\n\tTEXT\n\t\t\"\"\n", 2},
      {strings({"!@2147483647"}), "\tTEXT @ln2147483648\n"},
      {strings({"!@99999999999"}), "\tTEXT @ln2147483648\n"},
      {strings({"!@-99999999999"}), "\tTEXT @ln-2147483647\n"},
      {strings({"!@9223372036854775808"}), "\tTEXT @ln2147483648\n"},  // past 64 bits too
      {strings({"!x"}), "\tTEXT\n\t\t\"!x\"\n"},
      {strings({"!"}), "\tTEXT\n\t\t\"!\"\n"},
      {strings({"@00000@"}), "\tTEXT\n\t\t\"@ln0001\"\n"},
      {strings({"@99999@"}), "\tTEXT\n\t\t\"@ln100000\"\n"},
      {strings({"@12345@"}), "\tTEXT\n\t\t\"@ln12346\"\n"},
      {strings({"x@1234@y"}), "\tTEXT\n\t\t\"x@1234@y\"\n"},
      {strings({"@12345x"}), "\tTEXT\n\t\t\"@12345x\"\n"},
      {strings({"@@00012@"}), "\tTEXT\n\t\t\"@@ln0013\"\n"},
      {strings({"@0001\t@"}), "\tTEXT\n\t\t\"@0001\" \"@\"\n"},
      {strings({"@00"}) + "5", "\tTEXT\n\t\t\"@00\"\n"},  // the NUL ends it inside the look-ahead
      // The reference crosses the edge of the chunks the writer takes at a time.
      {strings({std::string(4092, 'x') + "@00001@"}),
       "\tTEXT\n\t\t\"" + std::string(4092, 'x') + "@ln0002\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.stored));
    Bytes block = testing::textBlock({}, c.count);
    block.insert(block.end(), c.stored.begin(), c.stored.end());
    EXPECT_EQ(writeBlock(block, c.count).text, c.written);
  }
}

// The string count decides how many 16-bit words are skipped before the
// strings and how many strings there are; the keyword opens each of them.
TEST(TextBlock, CountsAndTheirSkippedWords) {
  struct Case {
    const char* rule;
    Bytes block;
    int16_t count;
    Param keyword;
    std::string written;
    uint64_t endedAt;  // where the reader stands after the last string
  };
  auto afterFourWords = [](const std::string& stored) {
    const std::string block = std::string(16, 'w') + stored;
    return Bytes(block.begin(), block.end());
  };
  const Case cases[] = {
      {"a count of 0 holds one string, right after the four words",
       afterFourWords(strings({"one", "two"})), 0, Param::TEXT, "\tTEXT\n\t\t\"one\"\n", 20},
      {"so does a negative count", afterFourWords(strings({"one", "two"})), -1, Param::TEXT,
       "\tTEXT\n\t\t\"one\"\n", 20},
      {"and the most negative one", afterFourWords(strings({"one", "two"})), -32768, Param::TEXT,
       "\tTEXT\n\t\t\"one\"\n", 20},
      {"a count of n skips n words and holds n strings, each under the keyword",
       testing::textBlock({"a", "!@4", "c"}), 3, Param::TARGET,
       "\tTARGET\n\t\t\"a\"\n\tTARGET @ln0005\n\tTARGET\n\t\t\"c\"\n", 22 + 2 + 4 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Written w = writeBlock(c.block, c.count, c.keyword);
    EXPECT_EQ(w.text, c.written);
    EXPECT_EQ(w.endedAt, c.endedAt);
  }
}

// The end of the input ends a string the way its NUL does, and every string
// after it is empty; a look-ahead past the end reads nothing.
TEST(TextBlock, TheEndOfTheInputEndsEveryLaterString) {
  struct Case {
    const char* rule;
    std::string stored;  // after the block's words, no NUL at the end
    int16_t count;
    std::string written;
  };
  const Case cases[] = {
      {"a string cut off, and the later strings empty", "unterminated\tstring", 3,
       "\tDATABASE\n\t\t\"unterminated\" \"string\"\n"
       "\tDATABASE\n\t\t\"\"\n\tDATABASE\n\t\t\"\"\n"},
      {"a reference cut off before its number", "!@", 1, "\tDATABASE @ln0000\n"},
      {"an \"@\" whose look-ahead passes the end", "ab@123", 1, "\tDATABASE\n\t\t\"ab@123\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Bytes block = testing::textBlock({}, c.count);
    block.insert(block.end(), c.stored.begin(), c.stored.end());
    EXPECT_EQ(writeBlock(block, c.count, Param::DATABASE).text, c.written);
  }
}

// References, near misses, tabs and carriage returns fall on every offset
// around the edges of the reader's buffer, of the chunks the writer handles
// at a time and of the sixteen bytes it looks at together; the text is the
// same whatever the buffer size.
TEST(TextBlock, LongTextAcrossBufferEdges) {
  std::string text;
  std::string expected = "\tTEXT\n\t\t\"";
  for (int i = 0; i < 1500; ++i) {
    // Bytes that differ from a tab, a CR, an "@" or a NUL only in their high
    // bit are copied as they are.
    std::string word = std::string(static_cast<size_t>(i % 7), 'w') + "\x89\x8D\xC0\x80";
    switch (i % 4) {
      case 0:
        text += word + "@00042@";
        expected += word + "@ln0043";
        break;
      case 1:
        text += word + "@0042@";
        expected += word + "@0042@";
        break;
      case 2:
        text += word + "\t";
        expected += word + "\" \"";
        break;
      case 3:
        text += word + "\r";
        expected += word + "\"\n\t\t\"";
        break;
    }
  }
  expected += "\"\n";
  Bytes block = testing::textBlock({text});
  for (size_t bufferSize : {16, 17, 100, 4099, 64 * 1024}) {
    EXPECT_EQ(writeBlock(block, 1, Param::TEXT, bufferSize).text, expected) << bufferSize;
  }
}

// Records where the reader asks its source for bytes, to find the edges of
// its buffers.
class RecordingSource final : public ByteSource {
 public:
  explicit RecordingSource(const Bytes& bytes) : bytes_(bytes) {}
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override {
    reads.push_back(offset);
    return bytes_.readAt(offset, buffer);
  }
  std::vector<uint64_t> reads;

 private:
  MemorySource bytes_;
};

// An inline reference is converted wherever the reader's buffer ends: its
// "@" at every offset from 24 bytes before a buffer's end to the end, for
// each buffer size the tests use, on every scan path this processor runs.
TEST(TextBlock, InlineReferenceWhereverTheBufferEnds) {
  const size_t start = testing::textBlock({""}).size() - 1;  // where the string begins
  for (const TextScanPathEntry& path : textScanPaths()) {
    if (!forceTextScan(path.path)) continue;
    SCOPED_TRACE(path.name);
    for (size_t bufferSize : {16, 17, 100, 4099, 64 * 1024}) {
      // The end of the first buffer that holds 24 bytes of the string, as
      // the reader fills it over text with no stop byte.
      Bytes plain = testing::textBlock({std::string(3 * bufferSize + 64, 'x')});
      RecordingSource recorded(plain);
      ByteReader reader(recorded, bufferSize);
      StringSink ignored;
      TextOutput out(ignored);
      writeTextBlock(reader, out, 1, Param::TEXT);
      uint64_t edge = 0;
      for (uint64_t read : recorded.reads) {
        if (read + bufferSize >= start + 24) {
          edge = read + bufferSize;
          break;
        }
      }
      ASSERT_NE(edge, 0u) << bufferSize;
      for (size_t before = 0; before <= 24; ++before) {
        const std::string padding(edge - before - start, 'x');
        Bytes block = testing::textBlock({padding + "@00042@z"});
        EXPECT_EQ(writeBlock(block, 1, Param::TEXT, bufferSize).text,
                  "\tTEXT\n\t\t\"" + padding + "@ln0043z\"\n")
            << "the reference " << before << " bytes before the end of a " << bufferSize
            << "-byte buffer";
      }
    }
  }
  unforceTextScan();
}

TEST(TextResource, ObjectLineAndString) {
  Bytes record = testing::textResourceRecord("Hello\r!@3");
  MemorySource source(record);
  ByteReader in(source);
  in.seek(4);
  StringSink outputSink;
  TextOutput output(outputSink);
  writeTextResource(in, output, 4);
  output.flush();
  EXPECT_EQ(outputSink.text, "TRES ln0005\n\tTEXT\n\t\t\"Hello\"\n\t\t\"!@3\"\n");
  EXPECT_EQ(in.position(), record.size());
}

}  // namespace
}  // namespace devantrel
