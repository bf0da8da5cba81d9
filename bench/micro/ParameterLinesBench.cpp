// The parameter lines of objects of mixed types with full parameter sets.
#include <benchmark/benchmark.h>

#include "micro/Support.h"
#include "objects/ParameterLines.h"

namespace devantrel::bench {
namespace {

constexpr int kRecords = 1024;

void BM_WriteParameterLines(benchmark::State& state) {
  const ObjectRecords records = mixedObjectRecords(kRecords);
  MemorySource source(records.bytes);
  ByteReader in(source);
  std::vector<ObjectHeader> headers(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    in.seek(records.starts[i] + 4);
    decodeObjectHeader(in, headers[i]);
  }
  DiscardSink sink;
  TextOutput out(sink);
  for (auto _ : state) {
    for (const ObjectHeader& header : headers) writeParameterLines(header, out);
    out.flush();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
  state.SetBytesProcessed(static_cast<int64_t>(sink.written));
}
BENCHMARK(BM_WriteParameterLines);

}  // namespace
}  // namespace devantrel::bench
