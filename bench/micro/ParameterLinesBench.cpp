// The parameter lines of objects of mixed types with full parameter sets.
#include <benchmark/benchmark.h>

#include "micro/Support.h"
#include "objects/ParameterLines.h"
#include "objects/Vocabulary.h"

namespace devantrel::bench {
namespace {

constexpr int kRecords = 1024;

void BM_WriteParameterLines(benchmark::State& state) {
  const std::vector<ObjectHeader> headers = mixedObjectHeaders(kRecords);
  DiscardSink sink;
  TextOutput out(sink);
  for (auto _ : state) {
    for (const ObjectHeader& header : headers) {
      // The lookup result is dereferenced without a test, so each type that mixedObject makes must
      // be one lookupObjectType knows.
      writeParameterLines(header, *lookupObjectType(header.type), out);
    }
    out.flush();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRecords));
  // Counts text written, not records read. The sink adds up over all passes, so this is not
  // multiplied by the iterations as the items are.
  state.SetBytesProcessed(static_cast<int64_t>(sink.written));
}
BENCHMARK(BM_WriteParameterLines);

}  // namespace
}  // namespace devantrel::bench
