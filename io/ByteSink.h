// Where written bytes end up: a file, the console, or memory.
#pragma once

#include <span>
#include <string>

namespace devantrel {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of `bytes`; false when that failed (a full disk, say).
  virtual bool write(std::span<const char> bytes) = 0;
  // Returns once every byte written so far has left the sink's hands (a
  // writer thread's buffers written), so that what comes before a prompt is
  // in the file as the prompt shows. A plain sink holds nothing back.
  virtual void drain() {}
};

// Keeps everything written, for in-process runs and tests.
class StringSink final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override {
    text.append(bytes.data(), bytes.size());
    return true;
  }
  std::string text;
};

}  // namespace devantrel
