// The text-block writer on plain prose and on reference-dense text.
#include <benchmark/benchmark.h>

#include "micro/Support.h"
#include "objects/TextBlock.h"

namespace devantrel::bench {
namespace {

constexpr size_t kTextSize = 1 << 20;

void writeBlock(benchmark::State& state, const testing::Bytes& block, int16_t strings = 1) {
  MemorySource source(block);
  ByteReader in(source);
  DiscardSink sink;
  TextOutput out(sink);
  for (auto _ : state) {
    in.seek(0);
    writeTextBlock(in, out, strings, Param::TEXT);
    out.flush();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

void BM_WriteTextBlockProse(benchmark::State& state) {
  Random random(2);
  writeBlock(state, testing::textBlock({prose(random, kTextSize)}));
}
BENCHMARK(BM_WriteTextBlockProse);

void BM_WriteTextBlockReferences(benchmark::State& state) {
  Random random(4);
  writeBlock(state, testing::textBlock({referenceText(random, kTextSize)}));
}
BENCHMARK(BM_WriteTextBlockReferences);

// Many short strings, half of them reference strings.
void BM_WriteTextBlockShortStrings(benchmark::State& state) {
  Random random(6);
  std::vector<std::string> strings;
  for (int i = 0; i < 4000; ++i) {
    strings.push_back(i % 2 ? testing::referenceTo(static_cast<int>(random.below(30000)))
                            : prose(random, 16 + random.below(32)));
  }
  writeBlock(state, testing::textBlock(strings), static_cast<int16_t>(strings.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * strings.size()));
}
BENCHMARK(BM_WriteTextBlockShortStrings);

}  // namespace
}  // namespace devantrel::bench
