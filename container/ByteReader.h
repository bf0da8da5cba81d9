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
#include <span>
#include <vector>

#include "container/ByteSource.h"

namespace devantrel {

class ByteReader {
 public:
  // A position that lies past the end of every input.
  static constexpr uint64_t kPastEnd = std::numeric_limits<int64_t>::max();
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  explicit ByteReader(ByteSource& source, size_t bufferSize = kDefaultBufferSize);

  // The next byte as 0 to 255; -1 at or past the end of the input, where the
  // position stays, so every later call gives -1 again until a seek.
  int readByte() {
    if (buffered()) return buffer_[pos_++ - bufferStart_];
    return readByteSlow();
  }

  // Two bytes, the first most significant. 0xFFFF when the second of them
  // lies past the end (and so whenever the first does).
  uint16_t readBE16() {
    if (buffered(2)) {
      const uint8_t* p = at();
      pos_ += 2;
      return static_cast<uint16_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]});
    }
    return readBE16Slow();
  }

  // Four bytes, the first most significant; each byte past the end counts as
  // 0xFF in its own place, so a read at the end gives 0xFFFFFFFF.
  uint32_t readBE32() {
    if (buffered(4)) {
      const uint8_t* p = at();
      pos_ += 4;
      return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    return readBE32Slow();
  }

  // Copies up to out.size() bytes from the position on into `out` and returns
  // how many there were before the end; the rest of `out` is left as it was.
  size_t readBlock(std::span<uint8_t> out);

  // Lends the bytes buffered from the position on, filling the buffer first
  // when it holds none of them; empty only at or past the end of the input.
  // The position stays where it is until advance() moves it past the bytes
  // the caller has used. The span stays valid until the next call on the
  // reader but advance().
  std::span<const uint8_t> window() {
    if (!buffered() && !fill()) return {};
    return {at(), bufferLength_ - static_cast<size_t>(pos_ - bufferStart_)};
  }
  void advance(size_t count) { pos_ += count; }

  uint64_t position() const { return pos_; }
  // Seeks from the start of the input; positions past the end are allowed.
  void seek(uint64_t position) { pos_ = position; }
  // Seeks forward from the current position.
  void skip(uint64_t count) { pos_ = count > kPastEnd - pos_ ? kPastEnd : pos_ + count; }
  // Gives back the byte just read, which must not have been past the end.
  void unreadByte() { --pos_; }

  // Whether a read of the source failed; its bytes from there on read as
  // past the end.
  bool failed() const { return failed_; }

 private:
  // Whether the `count` bytes from the position on are in the buffer.
  bool buffered(size_t count = 1) const {
    return pos_ >= bufferStart_ && pos_ - bufferStart_ + count <= bufferLength_;
  }
  const uint8_t* at() const { return buffer_.data() + (pos_ - bufferStart_); }
  int readByteSlow();
  uint16_t readBE16Slow();
  uint32_t readBE32Slow();
  // Fills the buffer from the position on; false when nothing lies there.
  // Kept out of line, off the paths that find their bytes buffered.
  [[gnu::noinline]] bool fill();

  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;  // the input position of buffer_[0]
  size_t bufferLength_ = 0;   // how many bytes of buffer_ hold input
  uint64_t pos_ = 0;
  // The lowest position known to lie at the end of the input; reads from
  // there on give the past-end values without asking the source again.
  uint64_t knownEnd_ = kPastEnd;
  bool failed_ = false;
};

}  // namespace devantrel
