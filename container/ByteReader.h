// The one reader of an input database's bytes.
//
// Every read of the input goes through a ByteReader. Reads never fail: at or
// past the end of the input they give fixed values, documented on each read.
// The reader keeps two buffers of input bytes, the one around the current
// position and the one it was in before, so that seeks and set-backs within
// either cost no read of the source. Two, because a conversion goes back and
// forth between the record list and the records.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

#include "container/ByteSource.h"

namespace devantrel {

// Marks the bytes at which ByteReader::takeRun stops.
using StopTable = std::array<bool, 256>;

// One to four byte values at which ByteReader::takeRun stops; the run then
// looks at sixteen or eight bytes at a time.
class StopBytes {
 public:
  consteval StopBytes(std::initializer_list<uint8_t> bytes) {
    if (bytes.size() == 0 || bytes.size() > kMax) throw "one to four stop bytes";
    // Unused places repeat the first byte, so every place can be tested.
    size_t i = 0;
    for (uint8_t b : bytes) bytes_[i++] = b;
    for (; i < kMax; ++i) bytes_[i] = *bytes.begin();
    for (i = 0; i < kMax; ++i) {
      patterns_[i] = kOnes * bytes_[i];
      lanes_[i].fill(bytes_[i]);
    }
  }

  // Stop byte `i` repeated sixteen times, for comparing sixteen bytes at once.
  const uint8_t* lane(size_t i) const { return lanes_[i].data(); }

  bool contains(uint8_t c) const {
    return c == bytes_[0] || c == bytes_[1] || c == bytes_[2] || c == bytes_[3];
  }

  // A word whose byte k has its high bit set exactly when byte k of `word`
  // is a stop byte; the other bits are clear.
  uint64_t match(uint64_t word) const {
    return matchZero(word ^ patterns_[0]) | matchZero(word ^ patterns_[1]) |
           matchZero(word ^ patterns_[2]) | matchZero(word ^ patterns_[3]);
  }

 private:
  static constexpr size_t kMax = 4;
  static constexpr uint64_t kOnes = 0x0101010101010101;
  static constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  // The high bit of each byte that is zero, with no carry between bytes.
  static uint64_t matchZero(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }

  std::array<uint8_t, kMax> bytes_{};
  std::array<uint64_t, kMax> patterns_{};
  std::array<std::array<uint8_t, 16>, kMax> lanes_{};
};

class ByteReader {
 public:
  // A position that lies past the end of every input.
  static constexpr uint64_t kPastEnd = std::numeric_limits<int64_t>::max();

  explicit ByteReader(ByteSource& source, size_t bufferSize = 64 * 1024);

  // The next byte as 0 to 255; -1 at or past the end of the input, where the
  // position stays, so every later call gives -1 again until a seek.
  int readByte() {
    if (buffered()) {
      return data_[pos_++ - bufferStart_];
    }
    return readByteSlow();
  }

  // Two bytes, the first most significant. 0xFFFF when the second of them
  // lies past the end (and so whenever the first does).
  uint16_t readBE16() {
    if (buffered(2)) {
      const uint8_t* p = data_ + (pos_ - bufferStart_);
      pos_ += 2;
      return static_cast<uint16_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]});
    }
    return readBE16Slow();
  }

  // Four bytes, the first most significant; each byte past the end counts as
  // 0xFF in its own place, so a read at the end gives 0xFFFFFFFF.
  uint32_t readBE32() {
    if (buffered(4)) {
      const uint8_t* p = data_ + (pos_ - bufferStart_);
      pos_ += 4;
      return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
    }
    return readBE32Slow();
  }

  // Copies up to out.size() bytes from the position on into `out` and returns
  // how many there were before the end; the rest of `out` is left as it was.
  size_t readBlock(std::span<uint8_t> out) {
    if (buffered(out.size())) {
      std::memcpy(out.data(), data_ + (pos_ - bufferStart_), out.size());
      pos_ += out.size();
      return out.size();
    }
    return readBlockSlow(out);
  }

  // Lends the bytes from the position on up to the first one marked in
  // `stops`, the end of the buffered bytes or the end of the input, and moves
  // the position past them. The span stays valid until the next call on the
  // reader. It is empty when the next byte is a stop byte or at the end; the
  // caller then reads that byte with readByte.
  std::span<const uint8_t> takeRun(const StopTable& stops);
  // The same for the bytes in `stops`, faster.
  std::span<const uint8_t> takeRun(const StopBytes& stops);

  // Copies the bytes from the position on up to the first one in `stops`,
  // the end of the buffered bytes, the end of the input, or out.size() bytes,
  // into `out`, moves the position past them and returns how many there
  // were. The rest of `out` may be written over. 0 when the next byte is a
  // stop byte or at the end; the caller then reads that byte with readByte.
  size_t copyRun(const StopBytes& stops, std::span<char> out);

  uint64_t position() const { return pos_; }
  // Seeks from the start of the input; positions past the end are allowed.
  void seek(uint64_t position) { pos_ = position; }
  // Seeks forward from the current position.
  void skip(uint64_t count) { pos_ = count > kPastEnd - pos_ ? kPastEnd : pos_ + count; }
  // Gives back the byte just read, which must not have been past the end.
  void unreadByte() { --pos_; }

 private:
  // Whether the `count` bytes from the position on are in the current buffer.
  bool buffered(size_t count = 1) const {
    return pos_ >= bufferStart_ && pos_ - bufferStart_ + count <= bufferLength_;
  }
  int readByteSlow();
  uint16_t readBE16Slow();
  uint32_t readBE32Slow();
  size_t readBlockSlow(std::span<uint8_t> out);
  // Makes the buffer holding the position the current one, filling the one
  // used longest ago from the position on when neither holds it; false when
  // nothing lies there. Kept out of line, off the paths that find their
  // bytes buffered.
  [[gnu::noinline]] bool fill();

  struct Buffer {
    std::vector<uint8_t> bytes;
    uint64_t start = 0;
    size_t length = 0;
  };

  ByteSource& source_;
  std::array<Buffer, 2> buffers_;
  size_t current_ = 0;  // the index of the current buffer; the other was used before
  // The current buffer's bytes and place, kept here for the inline reads.
  const uint8_t* data_ = nullptr;
  uint64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  uint64_t pos_ = 0;
  // The lowest position known to lie at the end of the input; reads from
  // there on give the past-end values without asking the source again.
  uint64_t knownEnd_ = kPastEnd;
};

}  // namespace devantrel
