// The one reader of an input database's bytes.
//
// Every read of the input goes through a ByteReader. Reads never fail: at or
// past the end of the input they give fixed values, documented on each read.
// A read error of the source (not its end) reads as the end too, and is
// remembered: failed() tells the conversion to stop. The reader keeps one
// buffer of input bytes around the position, so that reads on, seeks and
// set-backs within it cost no read of the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "container/ByteSource.h"

namespace devantrel {

class ByteReader {
 public:
  // A position that lies past the end of every input.
  static constexpr uint64_t kPastEnd = std::numeric_limits<int64_t>::max();
  static constexpr size_t kDefaultBufferSize = 64 * 1024;
  // The smallest buffer, and so the most that window() can be asked to lend.
  static constexpr size_t kMinBufferSize = 16;

  explicit ByteReader(ByteSource& source, size_t bufferSize = kDefaultBufferSize);
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // The next byte as 0 to 255; -1 at or past the end of the input, where the
  // position stays, so every later call gives -1 again until a seek.
  int readByte() {
    if (next_ != end_) return *next_++;
    return readByteSlow();
  }

  // Two bytes, the first most significant. 0xFFFF when the second of them
  // lies past the end (and so whenever the first does).
  uint16_t readBE16() {
    if (end_ - next_ >= 2) {
      const uint8_t* p = next_;
      next_ += 2;
      return static_cast<uint16_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]});
    }
    return readBE16Slow();
  }

  // Four bytes, the first most significant; each byte past the end counts as
  // 0xFF in its own place, so a read at the end gives 0xFFFFFFFF.
  uint32_t readBE32() {
    if (end_ - next_ >= 4) {
      const uint8_t* p = next_;
      next_ += 4;
      return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    return readBE32Slow();
  }

  // Copies up to out.size() bytes from the position on into `out` and returns
  // how many there were before the end; the rest of `out` is left as it was.
  size_t readBlock(std::span<uint8_t> out);

  // Lends the bytes buffered from the position on, at least `atLeast` of
  // them (up to kMinBufferSize) unless the input ends sooner: the
  // buffer is filled from the position when it holds fewer. Empty only at or
  // past the end of the input. The position stays where it is until
  // advance() moves it past the bytes the caller has used. The span stays
  // valid until the next call on the reader but advance().
  std::span<const uint8_t> window(size_t atLeast = 1) {
    if (static_cast<size_t>(end_ - next_) < atLeast && !fill()) return {};
    return {next_, end_};
  }
  void advance(size_t count) { next_ += count; }

  uint64_t position() const { return bufferStart_ + static_cast<uint64_t>(next_ - buffer_.data()); }
  // Seeks from the start of the input; positions past the end are allowed.
  // A position among the buffered bytes keeps the buffer.
  void seek(uint64_t position) {
    if (position >= bufferStart_ && position - bufferStart_ <= bufferedCount()) {
      next_ = buffer_.data() + (position - bufferStart_);
    } else {
      bufferStart_ = position;
      next_ = end_ = buffer_.data();
    }
  }
  // Seeks forward from the current position.
  void skip(uint64_t count) {
    if (count <= static_cast<size_t>(end_ - next_)) {
      next_ += count;
      return;
    }
    uint64_t from = position();
    seek(count > kPastEnd - from ? kPastEnd : from + count);
  }
  // Gives back the byte just read, which must not have been past the end.
  void unreadByte() { --next_; }

  // Whether a read of the source failed; its bytes from there on read as
  // past the end.
  bool failed() const { return failed_; }

 private:
  size_t bufferedCount() const { return static_cast<size_t>(end_ - buffer_.data()); }
  int readByteSlow();
  uint16_t readBE16Slow();
  uint32_t readBE32Slow();
  // Fills the buffer from the position on; false when nothing lies there.
  // Kept out of line, off the paths that find their bytes buffered.
  [[gnu::noinline]] bool fill();

  ByteSource& source_;
  // Left unset until read into: a small document touches only the pages
  // its bytes fill.
  std::unique_ptr<uint8_t[]> storage_;
  std::span<uint8_t> buffer_;
  // The buffered bytes are [buffer_.data(), end_), from input position
  // bufferStart_ on; the position is that of next_, which lies among them
  // or at their end.
  uint64_t bufferStart_ = 0;
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  // The lowest position known to lie at the end of the input; reads from
  // there on give the past-end values without asking the source again.
  uint64_t knownEnd_ = kPastEnd;
  bool failed_ = false;
};

}  // namespace devantrel
