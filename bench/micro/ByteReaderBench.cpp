// The byte reader: single bytes, big-endian words, runs and blocks.
#include <benchmark/benchmark.h>

#include <array>

#include "container/ByteReader.h"
#include "micro/Support.h"
#include "objects/StopBytes.h"

namespace devantrel::bench {
namespace {

constexpr size_t kInputSize = 1 << 20;

// Made on the first call and kept until the program ends, so that every benchmark below reads the
// same bytes and has them before its timed loop.
const testing::Bytes& input() {
  static const testing::Bytes bytes = [] {
    Random random(1);
    std::string text = prose(random, kInputSize);
    return testing::Bytes(text.begin(), text.end());
  }();
  return bytes;
}

void BM_ReadByte(benchmark::State& state) {
  MemorySource source(input());
  ByteReader in(source);
  for (auto _ : state) {
    // Without this the second pass would start at the end of the input and read nothing.
    in.seek(0);
    int sum = 0;
    // A negative value ends the pass. The sum fits an int: 1048576 bytes of at most 'z' (122) come
    // to less than 128 million.
    for (int c = in.readByte(); c >= 0; c = in.readByte()) sum += c;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_ReadByte);

void BM_ReadBE16(benchmark::State& state) {
  MemorySource source(input());
  ByteReader in(source);
  for (auto _ : state) {
    in.seek(0);
    uint32_t sum = 0;
    // Exactly 524288 words fill the input, so the loop needs no test for its end. The unsigned sum
    // may wrap, which does no harm.
    for (size_t i = 0; i < kInputSize / 2; ++i) sum += in.readBE16();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_ReadBE16);

void BM_ReadBE32(benchmark::State& state) {
  MemorySource source(input());
  ByteReader in(source);
  for (auto _ : state) {
    in.seek(0);
    uint32_t sum = 0;
    for (size_t i = 0; i < kInputSize / 4; ++i) sum += in.readBE32();
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_ReadBE32);

// Runs of prose between the bytes a text string treats apart, found and
// copied out of the reader's window as the text-block writer does.
void BM_CopyRuns(benchmark::State& state) {
  static constexpr StopBytes kStops{'\0', '\r', '\t', '@'};
  MemorySource source(input());
  ByteReader in(source);
  std::vector<char> out(64 * 1024 + 16);
  for (auto _ : state) {
    in.seek(0);
    size_t copied = 0;
    for (auto window = in.window(); !window.empty(); window = in.window()) {
      const uint8_t* p = window.data();
      const uint8_t* end = p + window.size();
      while (p != end) {
        // Each run is written at the start of the same buffer, and only its length is kept. Prose
        // holds no NUL and no "@", so the stops met here are tabs and carriage returns.
        const uint8_t* stop = kStops.copyUntilStop(p, end, out.data());
        copied += static_cast<size_t>(stop - p);
        // Steps over the stop byte, but not past the window when no stop was left in it: "grey"
        // and a tab add 4 and the scan goes on after the tab.
        p = stop == end ? end : stop + 1;
      }
      in.advance(window.size());
    }
    benchmark::DoNotOptimize(copied);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_CopyRuns);

void BM_ReadBlock(benchmark::State& state) {
  MemorySource source(input());
  ByteReader in(source);
  std::array<uint8_t, 32> block;
  for (auto _ : state) {
    // 32768 blocks of 32 bytes fill the input exactly, so the loop ends on the read after the last
    // one.
    in.seek(0);
    while (in.readBlock(block) == block.size()) benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInputSize));
}
BENCHMARK(BM_ReadBlock);

}  // namespace
}  // namespace devantrel::bench
