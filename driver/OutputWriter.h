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
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "io/ByteSink.h"
#include "platform/Process.h"

namespace devantrel {

class OutputWriter final : public ByteSink {
 public:
  // How a writer thread is started: startWriterThread, or a test's stand-in.
  using StartThread = std::thread (*)(std::function<void()> body);

  // Writes to `sink` from the calling thread, or, when `threaded`, from a
  // writer thread (`start`) that takes whole buffers in turn. The thread is
  // an aid, never a condition: where it cannot start (a limit on threads or
  // on memory), or its buffers cannot be had, the calling thread writes, the
  // same bytes, and nothing is said.
  OutputWriter(ByteSink& sink, bool threaded, StartThread start = startWriterThread);
  ~OutputWriter() override;
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // False once any write has failed, noticed here up to two buffers after
  // the write that failed.
  bool write(std::span<const char> bytes) override;
  // Returns once every byte written so far is written to the sink.
  void drain() override;
  // Room in the buffer being filled, or in the next one; none on the plain
  // road, where the caller's own buffer is written straight to the sink.
  std::span<char> lend(size_t atLeast) override;
  bool fill(size_t count) override;
  // Writes everything still held, ends the writer thread, and tells whether
  // every write succeeded. Called before the output is committed or
  // discarded; nothing may be written after it.
  bool finish();

  // The size of each of the writer's buffers, and how many there are: one
  // filled by the conversion, one written, one ready.
  static constexpr size_t kBufferSize = 1024 * 1024;
  static constexpr size_t kBuffers = 3;
  // The writer thread writes each buffer in slices of this size: writes of
  // a whole megabyte at offsets aligned to one make the kernel hand out
  // large page-cache folios, slow to ready on some machines; slices of
  // 128 KiB and 256 KiB cost more time than 512 KiB ones (bench/README.md,
  // fifth and sixth rounds).
  static constexpr size_t kSliceSize = 512 * 1024;

  // Whether a writer thread writes: asked for, and started.
  bool threaded() const { return threaded_; }

 private:
  struct Buffer {
    // Left unset until written into, so that a small output touches
    // little of it.
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
  };
  void writerLoop();  // the writer thread's body: buffer after buffer, until the end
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
