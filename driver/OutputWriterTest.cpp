// The writer thread against the plain road: the same bytes in the same
// order, also through a thread that cannot start and onto a slow disk, a
// failure reported late but reported, and a drain that leaves nothing held.
#include "driver/OutputWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "io/TextOutput.h"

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

// A thread that cannot start, as under a limit on processes or on memory.
std::thread refuseThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The roads a writer can take: the run's own thread, a writer thread, and
// the run's own thread where the writer thread was asked for but could not
// start.
struct Road {
  const char* name;
  bool threaded;
  OutputWriter::StartThread start;
  bool runsThread;
};
const Road kRoads[] = {
    {"plain", false, startWriterThread, false},
    {"threaded", true, startWriterThread, true},
    {"a writer thread that cannot start", true, refuseThread, false},
};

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
    for (const Road& road : kRoads) {
      SCOPED_TRACE(road.name);
      FailingSink sink;
      OutputWriter writer(sink, road.threaded, road.start);
      EXPECT_EQ(writer.threaded(), road.runsThread);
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
      // The thread writes each buffer in slices.
      EXPECT_EQ(sink.text.size(), failAt * (threaded ? OutputWriter::kSliceSize : text.size()));
    }
  }
}

// A disk that takes its time: each write waits a few milliseconds before
// its bytes are taken, so that a buffer filled again while it is still
// being written shows as wrong bytes.
class SlowSink final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    text.append(bytes.data(), bytes.size());
    return true;
  }
  std::string text;
};

// Text whose every eight bytes hold their own number, written through a
// TextOutput in pieces of every kind it takes (bytes, runs, room written in
// place, pieces larger than its buffer), so that the lent room and the
// copies both go round the writer's buffers.
std::string writeNumbered(ByteSink& sink, size_t size) {
  std::string expected;
  TextOutput out(sink);
  char group[9];
  for (size_t n = 0; expected.size() < size; ++n) {
    std::snprintf(group, sizeof group, "%07zx\n", n);
    std::string_view piece(group, 8);
    switch (n % 5) {
      case 0:
        for (char c : piece) out.put(c);
        break;
      case 1:
      case 2: out.put(piece); break;
      case 3:
        out.putWith(8, [&](char* at) { return std::copy(piece.begin(), piece.end(), at); });
        break;
      case 4:
        if (n % 7919 == 4) {
          // A piece larger than the output's buffer, which goes by copy.
          std::string large(300 * 1024, static_cast<char>('a' + n % 26));
          out.put(large);
          expected += large;
        }
        out.put(piece);
        break;
    }
    expected += piece;
  }
  EXPECT_TRUE(out.flush());
  return expected;
}

// However slow the disk, the writer thread never fills a buffer it is still
// writing: 8 MiB through it, equal to the plain road.
TEST(OutputWriter, ASlowDiskGetsEveryByteInOrder) {
  for (const Road& road : kRoads) {
    SCOPED_TRACE(road.name);
    SlowSink sink;
    OutputWriter writer(sink, road.threaded, road.start);
    std::string expected = writeNumbered(writer, 8 * 1024 * 1024);
    EXPECT_TRUE(writer.finish());
    ASSERT_EQ(sink.text.size(), expected.size());
    EXPECT_TRUE(sink.text == expected);
  }
}

}  // namespace
}  // namespace devantrel
