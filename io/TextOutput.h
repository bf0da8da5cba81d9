// Buffered text output, for the folio source and for the console.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "io/ByteSink.h"

namespace devantrel {

// The widest zero-padding that writeNumber takes, and the room a number
// needs: a sign and up to 19 digits.
inline constexpr int kMaxNumberWidth = 20;
inline constexpr size_t kNumberRoom = 1 + 19;

// Writes `value` in decimal, zero-padded to `width` characters (at most
// kMaxNumberWidth) with the sign counted within the width, as "%0*d" writes
// it, at `out`; returns the end. Needs kNumberRoom bytes at `out`.
char* writeNumber(char* out, int64_t value, int width = 0);

// "00" to "99", for writing two digits at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Collects text in one buffer and hands it to the sink in large writes. After
// the first failed write, everything later is dropped and flush() is false.
// Line ends are written as LF bytes. Where the sink lends room in buffers of
// its own (ByteSink::lend, the writer thread's), the text is written there
// in place; the text is handed over at the same points either way, every
// `capacity` bytes or sooner where a piece asks for more room than is left.
// The buffer is taken when the first byte comes.
class TextOutput {
 public:
  explicit TextOutput(ByteSink& sink, size_t capacity = 256 * 1024);
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;

  void put(char c) {
    if (length_ == size_) takeBuffer(1);
    buffer_[length_++] = c;
  }
  void put(std::string_view text) {
    if (text.size() <= size_ - length_) {
      text.copy(buffer_ + length_, text.size());
      length_ += text.size();
    } else {
      putLarge(text);
    }
  }
  void put(std::span<const uint8_t> bytes) {
    put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  // The free part of the buffer for text to be written in place, at least
  // `atLeast` bytes or the whole buffer; the buffered text is handed to the
  // sink first when less is free. commit(n) then adds the first n bytes
  // written there to the text.
  std::span<char> room(size_t atLeast) {
    if (size_ - length_ < atLeast) takeBuffer(atLeast);
    return {buffer_ + length_, size_ - length_};
  }
  void commit(size_t count) { length_ += count; }

  // A signed decimal number, as "%d" writes it.
  void putDecimal(int64_t value) {
    putWith(kNumberRoom, [&](char* at) { return writeNumber(at, value); });
  }
  // Text of at most `most` bytes written in place by `write`, which takes
  // where to write and returns the end of what it wrote.
  template <typename Write>
  void putWith(size_t most, Write&& write) {
    char* at = room(most).data();
    commit(static_cast<size_t>(write(at) - at));
  }

  // Hands the buffered text to the sink; true while no write has failed.
  bool flush();
  // Has the sink finish the writes it was handed (ByteSink::drain); the text
  // still in this buffer stays here.
  void drainSink();

 private:
  // Hands the buffered text to the sink: written, or, in room the sink
  // lent, added to the sink's text. No buffer is held after it.
  void handToSink();
  // Hands the buffered text to the sink, then takes an empty buffer of at
  // least `atLeast` bytes and of the capacity, which grows to `atLeast`:
  // room lent by the sink, or this output's own.
  void takeBuffer(size_t atLeast);
  void putLarge(std::string_view text);
  // This output's own buffer, made or grown to the capacity.
  char* ownBuffer();

  ByteSink& sink_;
  size_t capacity_;
  char* buffer_ = nullptr;  // the buffer in use: own_, or room the sink lent
  size_t size_ = 0;         // its size; 0 while none is held
  size_t length_ = 0;
  bool lent_ = false;
  std::unique_ptr<char[]> own_;
  size_t ownSize_ = 0;
  bool failed_ = false;
};

// 0 to 999 in decimal: the digits in the first bytes of four, the count of
// digits in the last.
inline constexpr auto kSmallNumbers = [] {
  std::array<std::array<char, 4>, 1000> numbers{};
  for (size_t n = 0; n < numbers.size(); ++n) {
    size_t digits = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    for (size_t i = 0, rest = n; i < digits; ++i, rest /= 10) {
      numbers[n][digits - 1 - i] = static_cast<char>('0' + rest % 10);
    }
    numbers[n][3] = static_cast<char>(digits);
  }
  return numbers;
}();

// "000" to "999", each in the first three bytes of four.
inline constexpr auto kThreeDigits = [] {
  std::array<std::array<char, 4>, 1000> numbers{};
  for (size_t n = 0; n < numbers.size(); ++n) {
    numbers[n] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                  static_cast<char>('0' + n % 10), '\0'};
  }
  return numbers;
}();

// Text held in a fixed block of bytes, so that it is copied whole with no
// call and no loop: the first `size` bytes are the text.
template <size_t N>
struct Padded {
  std::array<char, N> bytes{};
  size_t size = 0;
};

template <size_t N>
constexpr Padded<N> padded(std::string_view a, std::string_view b, std::string_view c) {
  Padded<N> text;
  for (std::string_view part : {a, b, c}) {
    for (char ch : part) text.bytes[text.size++] = ch;
  }
  if (text.size > N) throw "too long for its block";
  return text;
}

// Puts a line, or any short text, straight into a TextOutput's buffer with no
// check per piece: it asks once for room for the longest text it may write,
// and adds what it wrote to the output when it goes out of scope.
class LineWriter {
 public:
  LineWriter(TextOutput& out, size_t room)
      : out_(out), begin_(out.room(room).data()), end_(begin_) {}
  ~LineWriter() { out_.commit(static_cast<size_t>(end_ - begin_)); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  void put(char c) { *end_++ = c; }
  void put(std::string_view text) { end_ += text.copy(end_, text.size()); }
  void put(std::span<const uint8_t> bytes) {
    put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Copies the whole of `block` and keeps its first `size` bytes: a copy of
  // a fixed size costs no call. Needs room for all of `block`.
  template <size_t N>
  void putBlock(const std::array<char, N>& block, size_t size) {
    std::memcpy(end_, block.data(), N);
    end_ += size;
  }
  // The text of `text`; needs room for all of its block.
  template <size_t N>
  void put(const Padded<N>& text) {
    putBlock(text.bytes, text.size);
  }
  void putDecimal(int64_t value) {
    // Up to three digits, as most numbers of parameter lines have, as one
    // word from a table, so that no branch depends on the digit count
    // (BM_WriteParameterLines).
    if (value >= 0 && value < static_cast<int64_t>(kSmallNumbers.size())) {
      const std::array<char, 4>& entry = kSmallNumbers[static_cast<size_t>(value)];
      std::memcpy(end_, entry.data(), entry.size());
      end_ += entry[3];
      return;
    }
    // Up to six digits, as record numbers and tab stops have: the thousands
    // from the same table, then three digits, each as one word.
    if (value >= 1000 && value < 1000 * 1000) {
      const std::array<char, 4>& high = kSmallNumbers[static_cast<size_t>(value / 1000)];
      std::memcpy(end_, high.data(), high.size());
      end_ += high[3];
      std::memcpy(end_, kThreeDigits[static_cast<size_t>(value % 1000)].data(), 4);
      end_ += 3;
      return;
    }
    end_ = writeNumber(end_, value);
  }
  // Text written in place by `write`, which takes where to write and returns
  // the end of what it wrote; the room asked for must hold it.
  template <typename Write>
  void putWith(Write&& write) {
    end_ = write(end_);
  }

 private:
  TextOutput& out_;
  char* begin_;
  char* end_;
};

}  // namespace devantrel
