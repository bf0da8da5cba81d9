// Shared pieces of the micro-benchmarks.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "builder/Content.h"
#include "io/TextOutput.h"
#include "objects/ObjectHeader.h"

namespace devantrel::bench {

// Takes text and drops it, counting the bytes, so that only the writer is
// measured.
class DiscardSink final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override {
    written += bytes.size();
    return true;
  }
  size_t written = 0;
};

// Object records of mixed types laid end to end, and where each one starts.
struct ObjectRecords {
  testing::Bytes bytes;
  std::vector<size_t> starts;
};

inline ObjectRecords mixedObjectRecords(int count) {
  ObjectRecords records;
  Random random(3);
  for (int n = 0; n < count; ++n) {
    records.starts.push_back(records.bytes.size());
    testing::Bytes record = testing::objectRecord(mixedObject(random, n, count));
    records.bytes.insert(records.bytes.end(), record.begin(), record.end());
  }
  return records;
}

// The headers of `count` mixed object records, decoded each on its own.
inline std::vector<ObjectHeader> mixedObjectHeaders(int count) {
  const ObjectRecords records = mixedObjectRecords(count);
  MemorySource source(records.bytes);
  ByteReader in(source);
  std::vector<ObjectHeader> headers(static_cast<size_t>(count));
  for (size_t i = 0; i < headers.size(); ++i) {
    in.seek(records.starts[i] + 4);
    decodeObjectHeader(in, headers[i]);
  }
  return headers;
}

}  // namespace devantrel::bench
