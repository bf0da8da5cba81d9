// The object header decoder and the object line.
#include <benchmark/benchmark.h>

#include "micro/Support.h"
#include "objects/Vocabulary.h"

namespace devantrel::bench {
namespace {

constexpr int kRecords = 1024;

void BM_DecodeObjectHeader(benchmark::State& state) {
  // Static because the library may call this function several times with growing iteration counts;
  // the records are then built only once.
  static const ObjectRecords records = mixedObjectRecords(kRecords);
  MemorySource source(records.bytes);
  ByteReader in(source);
  ObjectHeader header;
  for (auto _ : state) {
    for (size_t start : records.starts) {
      in.seek(start + 4);  // past the tag, as the run leaves it
      decodeObjectHeader(in, header);
    }
    benchmark::DoNotOptimize(header);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_DecodeObjectHeader);

void BM_WriteObjectLine(benchmark::State& state) {
  // Decoded before the loop, so that only the writing is timed.
  const std::vector<ObjectHeader> headers = mixedObjectHeaders(kRecords);
  DiscardSink outputSink;
  TextOutput output(outputSink);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      // The type lookup is part of what is timed.
      writeObjectLine(i, headers[i], lookupObjectType(headers[i].type), output);
    }
    // Flushed within the timed loop, so that each pass also pays for handing its buffered text to
    // the sink.
    output.flush();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
}
BENCHMARK(BM_WriteObjectLine);

}  // namespace
}  // namespace devantrel::bench
