// The text-block writer on plain prose, on reference-dense text and on the
// dense shapes, by every path of the text scan that runs here.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "micro/Support.h"
#include "objects/TextBlock.h"
#include "objects/TextScan.h"

namespace devantrel::bench {
namespace {

constexpr size_t kTextSize = 1 << 20;

// Times one block through one scan path. `strings` must be the number of strings the block was
// built with, as it reaches the writer apart from the block.
void writeBlock(benchmark::State& state, TextScanPath path, const testing::Bytes& block,
                int16_t strings = 1) {
  forceTextScan(path);
  MemorySource source(block);
  ByteReader in(source);
  DiscardSink sink;
  TextOutput out(sink);
  for (auto _ : state) {
    in.seek(0);
    writeTextBlock(in, out, strings, Param::TEXT);
    out.flush();
  }
  // The rate is in bytes of the block read, not of the text written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * block.size()));
}

testing::Bytes oneString(std::string (*make)(Random&, size_t), uint64_t seed) {
  Random random(seed);
  return testing::textBlock({make(random, kTextSize)});
}

// Many short strings, half of them reference strings.
testing::Bytes shortStrings() {
  Random random(6);
  std::vector<std::string> strings;
  // Even i gives prose of 16 to 47 bytes, odd i a reference to a record from 0 to 29999, so the
  // 4000 strings are 2000 of each.
  for (int i = 0; i < 4000; ++i) {
    strings.push_back(i % 2 ? testing::referenceTo(static_cast<int>(random.below(30000)))
                            : prose(random, 16 + random.below(32)));
  }
  // The count must fit an int16_t and agree with the 4000 given for this shape in the table below.
  return testing::textBlock(strings, static_cast<int16_t>(strings.size()));
}

// One benchmark per shape and path, named BM_WriteTextBlock<Shape>/<path>.
[[maybe_unused]] const bool kRegistered = [] {
  struct Shape {
    const char* name;
    std::function<testing::Bytes()> make;
    int16_t strings;
  };
  static const Shape shapes[] = {
      {"Prose", [] { return oneString(prose, 2); }, 1},
      {"References", [] { return oneString(referenceText, 4); }, 1},
      {"DenseProse", [] { return oneString(denseProse, 8); }, 1},
      {"DenseReferences", [] { return oneString(denseReferenceText, 10); }, 1},
      {"ShortStrings", shortStrings, 4000},
  };
  for (const Shape& shape : shapes) {
    // The registered functions run after this loop is over, so each holds a share of the block;
    // one copy serves all paths of a shape.
    auto block = std::make_shared<const testing::Bytes>(shape.make());
    for (const TextScanPathEntry& entry : textScanPaths()) {
      if (!canRunTextScan(entry.path)) continue;
      std::string name =
          std::string("BM_WriteTextBlock") + shape.name + "/" + std::string(entry.name);
      const TextScanPath path = entry.path;
      int16_t strings = shape.strings;
      benchmark::RegisterBenchmark(name.c_str(), [block, path, strings](benchmark::State& state) {
        writeBlock(state, path, *block, strings);
      });
    }
  }
  // Returning a value lets the lambda run as the initialiser of a constant, which registers the
  // benchmarks before main starts.
  return true;
}();

}  // namespace
}  // namespace devantrel::bench
