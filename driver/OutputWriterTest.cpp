// The writer thread against the plain road: the same bytes in the same
// order, a failure reported late but reported, and a drain that leaves
// nothing held.
#include "driver/OutputWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace devantrel {
namespace {

// Keeps what is written, and fails every write from the `failAt`-th on.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  bool write(std::span<const char> bytes) override {
    if (writes_++ >= failAt_) return false;
    text.append(bytes.data(), bytes.size());
    return true;
  }
  std::string text;

 private:
  size_t failAt_;
  size_t writes_ = 0;
};

// Text whose every byte tells where it is, so that a lost, doubled or
// reordered piece shows.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

TEST(OutputWriter, WritesWhatThePlainRoadWrites) {
  constexpr size_t kBuffer = OutputWriter::kBufferSize;
  struct Case {
    const char* what;
    size_t size;
    size_t piece;  // the size of each write
  };
  const Case cases[] = {
      {"nothing", 0, 1},
      {"less than a buffer", 1000, 7},
      {"exactly one buffer", kBuffer, 4096},
      {"pieces across every buffer edge", 5 * kBuffer + 123, 256 * 1024 + 1},
      {"one write larger than every buffer together", 4 * kBuffer + 5, 4 * kBuffer + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = pattern(c.size);
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(threaded ? "threaded" : "plain");
      FailingSink sink;
      OutputWriter writer(sink, threaded);
      for (size_t at = 0; at < text.size(); at += c.piece) {
        EXPECT_TRUE(writer.write(std::span(text).subspan(at, std::min(c.piece, text.size() - at))));
      }
      EXPECT_TRUE(writer.finish());
      EXPECT_EQ(sink.text, text);
    }
  }
}

TEST(OutputWriter, DrainLeavesNothingHeld) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "plain");
    FailingSink sink;
    OutputWriter writer(sink, threaded);
    std::string text = pattern(2 * OutputWriter::kBufferSize + 10);
    for (size_t size : {size_t{10}, OutputWriter::kBufferSize, text.size()}) {
      ASSERT_TRUE(writer.write(std::span(text).subspan(sink.text.size(), size - sink.text.size())));
      writer.drain();
      EXPECT_EQ(sink.text, text.substr(0, size));
    }
    EXPECT_TRUE(writer.finish());
  }
}

// A failed write is told at a later write or at the end, and nothing after
// it reaches the sink.
TEST(OutputWriter, AFailedWriteIsToldLateButTold) {
  for (size_t failAt : {size_t{0}, size_t{1}, size_t{3}}) {
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(std::to_string(failAt) + (threaded ? " threaded" : " plain"));
      FailingSink sink(failAt);
      OutputWriter writer(sink, threaded);
      std::string text = pattern(OutputWriter::kBufferSize);
      for (int i = 0; i < 8; ++i) writer.write(text);
      EXPECT_FALSE(writer.write(text));
      EXPECT_FALSE(writer.finish());
      EXPECT_EQ(sink.text.size(), failAt * text.size());
    }
  }
}

}  // namespace
}  // namespace devantrel
