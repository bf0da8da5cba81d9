// Where written bytes end up: a file, the console, or memory.
#pragma once

#include <cstddef>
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
  // A sink that keeps buffers of its own lends room in them, so that text is
  // written there in place instead of being copied in: lend(atLeast) gives
  // room for at least `atLeast` bytes at the end of what the sink holds, or
  // none where the sink lends none (a plain sink); fill(count) then adds the
  // first `count` bytes written there and ends the loan, false once a write
  // has failed. While room is lent, neither write nor drain is called.
  virtual std::span<char> lend(size_t /*atLeast*/) { return {}; }
  virtual bool fill(size_t /*count*/) { return true; }
  // Writes `bytes`, ASCII text, from a signal handler (on Windows the
  // console control handler, every other thread held, maybe in the middle
  // of write): the console's sinks take no memory and no lock and share
  // nothing with write. Any other sink writes as write does.
  virtual void writeFromHandler(std::span<const char> bytes) noexcept { write(bytes); }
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
