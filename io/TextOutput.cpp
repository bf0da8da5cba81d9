#include "io/TextOutput.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace devantrel {

TextOutput::TextOutput(ByteSink& sink, size_t capacity)
    : sink_(sink), capacity_(std::max<size_t>(capacity, 64)) {}

void TextOutput::handToSink() {
  if (lent_) {
    if (!sink_.fill(length_)) failed_ = true;
    lent_ = false;
  } else if (length_ != 0 && !failed_) {
    failed_ = !sink_.write({buffer_, length_});
  }
  buffer_ = nullptr;
  size_ = 0;
  length_ = 0;
}

char* TextOutput::ownBuffer() {
  if (ownSize_ < capacity_) {
    // Left unset, as the writer fills it (the emscripten library has no
    // make_unique_for_overwrite).
    own_.reset(new char[capacity_]);
    ownSize_ = capacity_;
  }
  return own_.get();
}

void TextOutput::takeBuffer(size_t atLeast) {
  handToSink();
  capacity_ = std::max(capacity_, atLeast);
  // Of lent room, only the capacity is used, so that the text is handed
  // over where it would be from a buffer of this output's own.
  if (std::span<char> lent = sink_.lend(capacity_); lent.size() >= capacity_) {
    buffer_ = lent.data();
    lent_ = true;
  } else {
    buffer_ = ownBuffer();
  }
  size_ = capacity_;
}

void TextOutput::putLarge(std::string_view text) {
  if (text.size() >= capacity_) {
    handToSink();
    if (!failed_) failed_ = !sink_.write({text.data(), text.size()});
    return;
  }
  takeBuffer(text.size());
  text.copy(buffer_, text.size());
  length_ = text.size();
}

void TextOutput::drainSink() {
  if (lent_) {
    // The text still held stays held, in this output's own buffer: the
    // lent room goes back empty, as the sink hands over what it holds.
    std::memcpy(ownBuffer(), buffer_, length_);
    if (!sink_.fill(0)) failed_ = true;
    lent_ = false;
    buffer_ = own_.get();
  }
  sink_.drain();
}

namespace {

// The number of decimal digits of `m`, with few branches for the small
// numbers that fill most lines.
size_t decimalDigits(uint64_t m) {
  size_t digits = 1 + (m >= 10) + (m >= 100) + (m >= 1000) + (m >= 10000);
  if (m >= 100000) {
    for (uint64_t rest = m / 100000; rest != 0; rest /= 10) ++digits;
  }
  return digits;
}

// Writes the `digits` digits of `m` ending just before `end`.
void writeDigits(char* end, uint64_t m) {
  while (m >= 100) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (m % 100)], 2);
    m /= 100;
  }
  if (m >= 10) {
    std::memcpy(end - 2, &kDigitPairs[2 * m], 2);
  } else {
    end[-1] = static_cast<char>('0' + m);
  }
}

}  // namespace

char* writeNumber(char* out, int64_t value, int width) {
  // The magnitude in unsigned arithmetic, so the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  size_t digits = decimalDigits(magnitude);
  size_t sign = value < 0 ? 1 : 0;
  size_t used = sign + digits;
  size_t wide = static_cast<size_t>(std::clamp(width, 0, kMaxNumberWidth));
  size_t zeros = wide > used ? wide - used : 0;
  if (sign != 0) *out++ = '-';
  for (size_t i = 0; i < zeros; ++i) *out++ = '0';
  writeDigits(out + digits, magnitude);
  return out + digits;
}

bool TextOutput::flush() {
  handToSink();
  return !failed_;
}

}  // namespace devantrel
