// The folio source on its way to the output's file: written by the run's own
// thread as the conversion hands it over (the plain road, and the reference
// for the other), or by a writer thread beside the conversion, so that the
// conversion's work and the system's writes take their time side by side
// instead of one after the other (bench/README.md, dense-text: the writes
// and the conversion alone each take about as long as the whole floor).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "io/ByteSink.h"

namespace devantrel {

class OutputWriter final : public ByteSink {
 public:
  // Writes to `sink` from the calling thread, or, when `threaded`, from a
  // writer thread (startWriterThread) that takes whole buffers in turn.
  OutputWriter(ByteSink& sink, bool threaded);
  ~OutputWriter() override;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // False once any write has failed, noticed here up to two buffers after
  // the write that failed.
  bool write(std::span<const char> bytes) override;
  // Returns once every byte written so far is written to the sink.
  void drain() override;
  // Writes everything still held, ends the writer thread, and tells whether
  // every write succeeded. Called before the output is committed or
  // discarded; nothing may be written after it.
  bool finish();

  // The size of each of the writer's buffers, and how many there are: one
  // filled by the conversion, one written, one ready.
  static constexpr size_t kBufferSize = 1024 * 1024;
  static constexpr size_t kBuffers = 3;

 private:
  struct Buffer {
    // Left unset until written into, so that a small output touches
    // little of it.
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
  };
  void writeAll();  // the writer thread's loop
  // Hands the buffer being filled to the writer and takes a free one.
  void handOver(std::unique_lock<std::mutex>& lock);

  ByteSink& sink_;
  bool threaded_;
  bool finished_ = false;

  std::mutex mutex_;
  std::condition_variable filled_;  // a buffer to write, or the end
  std::condition_variable freed_;   // a buffer written
  Buffer buffers_[kBuffers];
  // The buffers in the order they go round: [written_, filling_) are
  // waiting to be written (the first of them is being written), filling_
  // is being filled; counters, taken modulo kBuffers.
  size_t written_ = 0;
  size_t filling_ = 0;
  bool ending_ = false;
  std::atomic<bool> failed_ = false;
  std::thread writer_;
};

}  // namespace devantrel
