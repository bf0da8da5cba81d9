#include "io/TextOutput.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>

namespace devantrel {
namespace {

// Numbers and line labels come out as "%" PRId64 and "ln%04" PRId64 write
// them, also where they meet the end of the buffer.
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
      if (c.width == 4) out.putLineLabel(c.value);
      out.put('|');
      out.flush();
      std::string written = c.width == 4 ? "ln" + std::string(expected) : expected;
      EXPECT_EQ(sink.text, std::string(before, '.') + written + "|");
    }
  }
}

// A line written in place gets its room wherever the buffer stands, also
// when it needs more than the whole buffer holds.
TEST(TextOutput, LineWriterGetsItsRoomWhereverTheBufferStands) {
  std::string line = "\tTABS 0 9 10 99 100 999 1000 ";
  for (int i = 0; i < 20; ++i) line += "-32768 ";
  line += "ln0042 ln123456\n";
  for (size_t before : {size_t{0}, size_t{30}, size_t{60}, size_t{63}}) {
    SCOPED_TRACE(before);
    StringSink sink;
    TextOutput out(sink, 64);
    out.put(std::string(before, '.'));
    {
      LineWriter writer(out, 200);
      writer.put('\t');
      writer.put("TABS ");
      for (int value : {0, 9, 10, 99, 100, 999, 1000}) {
        writer.putDecimal(value);
        writer.put(' ');
      }
      for (int i = 0; i < 20; ++i) {
        writer.putDecimal(-32768);
        writer.put(' ');
      }
      writer.putLineLabel(42);
      writer.put(' ');
      writer.putLineLabel(123456);
      writer.put('\n');
    }
    out.put('|');
    out.flush();
    EXPECT_EQ(sink.text, std::string(before, '.') + line + "|");
  }
}

}  // namespace
}  // namespace devantrel
