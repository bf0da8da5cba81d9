// Standard output with a count of the bytes that reached it, for a shelf's
// summary when a signal ends it: the summary counts the lines shown, and a
// line is shown once its last byte is written, wherever the console's
// buffer happens to be handed over.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>

#include "io/ByteSink.h"
#include "platform/OutputWatch.h"

namespace devantrel {

class CountedSink final : public ByteSink {
 public:
  explicit CountedSink(ByteSink& sink) : sink_(sink) {}

  // Writes `bytes`, counted; where lines are written one by one, each
  // line is counted as soon as it is written, so that a signal meeting a
  // write finds every line before it counted.
  bool write(std::span<const char> bytes) override {
    handed_.fetch_add(bytes.size(), std::memory_order_relaxed);
    while (!bytes.empty()) {
      size_t n = bytes.size();
      if (byLine_.load(std::memory_order_relaxed)) {
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (bytes[i] == '\n') {
            n = i + 1;
            break;
          }
        }
      }
      if (!writeCounted(bytes.first(n))) return false;
      bytes = bytes.subspan(n);
    }
    return true;
  }

  // Writes each line by itself from now on (a shelf's lines), or the text
  // as handed over (a single run's many lines, at full speed).
  void writeByLine(bool on) { byLine_.store(on); }
  // The bytes handed to the sink so far, whether or not they were written,
  // and the bytes written, both modulo the range of size_t: a count a
  // signal handler reads whole on every processor.
  size_t handed() const { return handed_.load(std::memory_order_relaxed); }
  size_t written() const { return written_.load(); }

 private:
  // The write and its count as one step for the signal watch: a line the
  // system took while a signal came is counted before the watch's last
  // step reads the count. A signal that comes while standard output is
  // full meets the watch once the write is done or has failed.
  bool writeCounted(std::span<const char> piece) {
    const bool held = byLine_.load(std::memory_order_relaxed);
    if (held) holdHandlerOff();
    const bool written = sink_.write(piece);
    if (written) written_.fetch_add(piece.size());
    if (held) letHandlerIn();
    return written;
  }

  ByteSink& sink_;
  std::atomic<bool> byLine_{false};
  std::atomic<size_t> handed_{0};
  std::atomic<size_t> written_{0};
};

}  // namespace devantrel
