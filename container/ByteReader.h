// The one reader of an input database's bytes.
//
// Every read of the input goes through a ByteReader. Reads never fail: at or
// past the end of the input they give fixed values, documented on each read.
// The reader keeps a buffer of the bytes around the current position, so that
// seeks and set-backs within it cost no read of the source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "container/ByteSource.h"

namespace devantrel {

// Marks the bytes at which ByteReader::takeRun stops.
using StopTable = std::array<bool, 256>;

class ByteReader {
 public:
  // A position that lies past the end of every input.
  static constexpr uint64_t kPastEnd = std::numeric_limits<int64_t>::max();

  explicit ByteReader(ByteSource& source, size_t bufferSize = 64 * 1024);

  // The next byte as 0 to 255; -1 at or past the end of the input, where the
  // position stays, so every later call gives -1 again until a seek.
  int readByte() {
    if (buffered()) {
      return buffer_[pos_++ - bufferStart_];
    }
    return readByteSlow();
  }

  // Two bytes, the first most significant. 0xFFFF when the second of them
  // lies past the end (and so whenever the first does).
  uint16_t readBE16();

  // Four bytes, the first most significant; each byte past the end counts as
  // 0xFF in its own place, so a read at the end gives 0xFFFFFFFF.
  uint32_t readBE32();

  // Copies up to out.size() bytes from the position on into `out` and returns
  // how many there were before the end; the rest of `out` is left as it was.
  size_t readBlock(std::span<uint8_t> out);

  // Lends the bytes from the position on up to the first one marked in
  // `stops`, the end of the buffered bytes or the end of the input, and moves
  // the position past them. The span stays valid until the next call on the
  // reader. It is empty when the next byte is a stop byte or at the end; the
  // caller then reads that byte with readByte.
  std::span<const uint8_t> takeRun(const StopTable& stops);

  uint64_t position() const { return pos_; }
  // Seeks from the start of the input; positions past the end are allowed.
  void seek(uint64_t position) { pos_ = position; }
  // Seeks forward from the current position.
  void skip(uint64_t count) { pos_ = count > kPastEnd - pos_ ? kPastEnd : pos_ + count; }
  // Gives back the byte just read, which must not have been past the end.
  void unreadByte() { --pos_; }

 private:
  // Whether the byte at the position is in the buffer.
  bool buffered() const { return pos_ >= bufferStart_ && pos_ - bufferStart_ < bufferLength_; }
  int readByteSlow();
  // Fills the buffer from the position on; false when nothing lies there.
  bool fill();

  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  uint64_t pos_ = 0;
  // The lowest position known to lie at the end of the input; reads from
  // there on give the past-end values without asking the source again.
  uint64_t knownEnd_ = kPastEnd;
};

}  // namespace devantrel
