/*
 * Passes bytes on to a sink, either directly or through a ring of buffers that a second thread
 * empties in the order they were filled. The filling side copies into a buffer with write, or
 * writes in place through lend and then fill. The mutex guards the two counters; a buffer's
 * contents need no lock, because the counters give it to one side at a time. The sink must outlive
 * the call to finish, which the destructor also makes.
 */
#include "driver/OutputWriter.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace devantrel {

OutputWriter::OutputWriter(ByteSink& sink, bool threaded, StartThread start)
    : sink_(sink), threaded_(threaded) {
  if (!threaded_) return;
  try {
    for (Buffer& buffer : buffers_)
      buffer.bytes = std::make_unique_for_overwrite<char[]>(kBufferSize);
    writer_ = start([this] { writerLoop(); });
  } catch (const std::exception&) {
    // std::system_error from a thread that cannot start, std::bad_alloc from
    // buffers that cannot be had: the run's own thread writes.
  }
  if (!writer_.joinable()) {
    threaded_ = false;
    for (Buffer& buffer : buffers_) buffer.bytes.reset();
  }
}

OutputWriter::~OutputWriter() { finish(); }

bool OutputWriter::write(std::span<const char> bytes) {
  if (failed_) return false;
  if (!threaded_) {
    if (!sink_.write(bytes)) failed_ = true;
    return !failed_;
  }
  while (!bytes.empty()) {
    // Only this thread moves filling_, so it reads it without the lock.
    Buffer& buffer = buffers_[filling_ % kBuffers];
    // At least one byte fits, as a buffer that becomes full is handed over at once, here and in
    // fill.
    size_t count = std::min(bytes.size(), kBufferSize - buffer.length);
    std::memcpy(buffer.bytes.get() + buffer.length, bytes.data(), count);
    buffer.length += count;
    bytes = bytes.subspan(count);
    if (buffer.length == kBufferSize) {
      std::unique_lock lock(mutex_);
      handOver(lock);
    }
  }
  return !failed_;
}

void OutputWriter::handOver(std::unique_lock<std::mutex>& lock) {
  // With written_ at 0, going from 2 to 3 makes the wait below hold: buffer 3 % 3 = 0 is still
  // being written, until written_ becomes 1.
  ++filling_;
  filled_.notify_one();
  // The next buffer to fill is free once no more than the others wait.
  freed_.wait(lock, [&] { return filling_ - written_ < kBuffers; });
}

std::span<char> OutputWriter::lend(size_t atLeast) {
  if (!threaded_ || finished_ || atLeast > kBufferSize) return {};
  if (kBufferSize - buffers_[filling_ % kBuffers].length < atLeast) {
    std::unique_lock lock(mutex_);
    handOver(lock);
  }
  Buffer& buffer = buffers_[filling_ % kBuffers];
  return {buffer.bytes.get() + buffer.length, kBufferSize - buffer.length};
}

bool OutputWriter::fill(size_t count) {
  Buffer& buffer = buffers_[filling_ % kBuffers];
  buffer.length += count;
  if (buffer.length == kBufferSize) {
    std::unique_lock lock(mutex_);
    handOver(lock);
  }
  return !failed_;
}

void OutputWriter::drain() {
  if (!threaded_ || finished_) return;
  std::unique_lock lock(mutex_);
  if (buffers_[filling_ % kBuffers].length > 0) handOver(lock);
  freed_.wait(lock, [&] { return written_ == filling_; });
}

bool OutputWriter::finish() {
  if (threaded_ && !finished_) {
    {
      std::unique_lock lock(mutex_);
      if (buffers_[filling_ % kBuffers].length > 0) handOver(lock);
      ending_ = true;
      filled_.notify_one();
    }
    writer_.join();
  }
  // A second call, such as the destructor's, then skips the join, which would throw on a thread
  // already joined.
  finished_ = true;
  return !failed_;
}

void OutputWriter::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    filled_.wait(lock, [&] { return written_ != filling_ || ending_; });
    // The end counts only once nothing is waiting, so buffers handed over before it are still
    // dealt with.
    if (written_ == filling_) return;
    Buffer& buffer = buffers_[written_ % kBuffers];
    lock.unlock();
    // After a failed write the rest is dropped, as the plain road drops it.
    for (size_t at = 0; at < buffer.length && !failed_; at += kSliceSize) {
      size_t count = std::min(kSliceSize, buffer.length - at);
      if (!sink_.write({buffer.bytes.get() + at, count})) failed_ = true;
    }
    // Reset before written_ advances, since from then on the filling side may take this buffer
    // again and expects it empty.
    buffer.length = 0;
    lock.lock();
    ++written_;
    freed_.notify_one();
  }
}

}  // namespace devantrel
