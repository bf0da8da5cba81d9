#include "io/TextOutput.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

namespace devantrel {
namespace {

// Numbers come out as "%" PRId64 and "%04" PRId64 write them, also where
// they meet the end of the buffer.
TEST(TextOutput, NumbersAsPrintfWritesThem) {
  struct Case {
    int64_t value;
    int width;
  };
  const Case cases[] = {
      {0, 0},
      {7, 0},
      {-7, 0},
      {0, 4},
      {9, 4},
      {10, 4},
      {99, 4},
      {100, 4},
      {999, 4},
      {1000, 4},
      {9999, 4},
      {10000, 4},
      {99999, 4},
      {100000, 4},
      {123456789, 4},
      {-4, 4},
      {-1234, 4},
      {-32768, 0},
      {32767, 0},
      {2147483648, 4},
      {std::numeric_limits<int64_t>::min(), 0},
      {std::numeric_limits<int64_t>::max(), 4},
  };
  for (size_t before : {size_t{0}, size_t{57}, size_t{60}, size_t{63}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.value << " width " << c.width << " after " << before);
      char expected[200];
      std::snprintf(expected, sizeof expected, "%0*" PRId64, c.width, c.value);
      StringSink sink;
      TextOutput out(sink, 64);
      out.put(std::string(before, '.'));
      if (c.width == 0) out.putDecimal(c.value);
      if (c.width == 4) {
        out.putWith(kNumberRoom, [&](char* at) { return writeNumber(at, c.value, 4); });
      }
      out.put('|');
      out.flush();
      EXPECT_EQ(sink.text, std::string(before, '.') + expected + "|");
    }
  }
}

// A line written in place gets its room wherever the buffer stands, also
// when it needs more than the whole buffer holds.
TEST(TextOutput, LineWriterGetsItsRoomWhereverTheBufferStands) {
  // Every edge of the digit counts and of the number tables.
  const int64_t values[] = {0,    9,     10,    99,    100,    999,    1000,    1001,
                            9999, 10000, 32767, 99999, 100000, 999999, 1000000, 1000001};
  std::string line = "\tTABS ";
  for (int64_t value : values) line += std::to_string(value) + " ";
  for (int i = 0; i < 20; ++i) line += "-32768 ";
  line += "0042 123456\n";
  for (size_t before : {size_t{0}, size_t{30}, size_t{60}, size_t{63}}) {
    SCOPED_TRACE(before);
    StringSink sink;
    TextOutput out(sink, 64);
    out.put(std::string(before, '.'));
    {
      LineWriter writer(out, 400);
      writer.put('\t');
      writer.put("TABS ");
      for (int64_t value : values) {
        writer.putDecimal(value);
        writer.put(' ');
      }
      for (int i = 0; i < 20; ++i) {
        writer.putDecimal(-32768);
        writer.put(' ');
      }
      writer.putWith([](char* at) { return writeNumber(at, 42, 4); });
      writer.put(' ');
      writer.putWith([](char* at) { return writeNumber(at, 123456, 4); });
      writer.put('\n');
    }
    out.put('|');
    out.flush();
    EXPECT_EQ(sink.text, std::string(before, '.') + line + "|");
  }
}

// A sink whose first write fails, as a disk does that fills and then has
// room again.
class FailsOnceSink final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override {
    if (writes_++ == 0) return false;
    text.append(bytes.data(), bytes.size());
    return true;
  }
  std::string text;

 private:
  int writes_ = 0;
};

// After a failed write nothing later reaches the sink, whichever way the
// text comes, and the failure is still told at the end: an output with a
// hole in it is never taken for a whole one.
TEST(TextOutput, NothingIsWrittenAfterAFailedWrite) {
  FailsOnceSink sink;
  TextOutput out(sink, 64);
  out.put(std::string(100, 'a'));  // fills the buffer, then goes to the sink
  for (int i = 0; i < 100; ++i) out.put('b');
  out.put(std::string(200, 'c'));  // larger than the buffer: written at once
  out.putDecimal(7);
  { LineWriter(out, 64).put(std::string(60, 'd')); }
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(sink.text, "");
}

}  // namespace
}  // namespace devantrel
