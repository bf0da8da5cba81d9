#include "objects/LineLabel.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>

namespace devantrel {
namespace {

// A line label is "ln%04" PRId64 of the record number, on the fast four and
// five digits and beyond them; a reference is "@" and the label of the index
// plus one.
TEST(LineLabel, AsPrintfWritesIt) {
  const int64_t numbers[] = {0,
                             1,
                             9,
                             10,
                             99,
                             100,
                             999,
                             1000,
                             9999,
                             10000,
                             99999,
                             100000,
                             -1,
                             -4,
                             -1234,
                             -32768,
                             2147483648,
                             std::numeric_limits<int64_t>::min(),
                             std::numeric_limits<int64_t>::max()};
  for (size_t before : {size_t{0}, size_t{40}, size_t{63}}) {
    for (int64_t n : numbers) {
      SCOPED_TRACE(::testing::Message() << n << " after " << before);
      char label[64];
      std::snprintf(label, sizeof label, "ln%04" PRId64, n);
      StringSink sink;
      TextOutput out(sink, 64);
      out.put(std::string(before, '.'));
      putLineLabel(out, n);
      out.put('|');
      if (n != std::numeric_limits<int64_t>::min()) putRecordReference(out, n - 1);
      out.flush();
      std::string expected(before, '.');
      expected.append(label).append("|");
      if (n != std::numeric_limits<int64_t>::min()) expected.append("@").append(label);
      EXPECT_EQ(sink.text, expected);
    }
  }
}

}  // namespace
}  // namespace devantrel
