#include "objects/TextOutput.h"

#include <algorithm>

namespace devantrel {

TextOutput::TextOutput(ByteSink& sink, size_t capacity)
    : sink_(sink), buffer_(std::max<size_t>(capacity, 64)) {}

void TextOutput::drain() {
  if (length_ != 0 && !failed_) failed_ = !sink_.write({buffer_.data(), length_});
  length_ = 0;
}

void TextOutput::putLarge(std::string_view text) {
  drain();
  if (text.size() >= buffer_.size()) {
    if (!failed_) failed_ = !sink_.write({text.data(), text.size()});
    return;
  }
  text.copy(buffer_.data(), text.size());
  length_ = text.size();
}

void TextOutput::putZeroPadded(int64_t value, int width, std::string_view prefix) {
  // The digits, filled from the end; 20 hold any 64-bit magnitude.
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = end;
  // The magnitude in unsigned arithmetic, so the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t count = static_cast<size_t>(end - p);
  size_t sign = value < 0 ? 1 : 0;
  size_t zeros = width > 0 ? std::max<size_t>(static_cast<size_t>(width), count + sign) - count - sign : 0;

  // Prefix, sign, zeros and digits, put at once when they fit in the buffer.
  size_t length = prefix.size() + sign + zeros + count;
  if (length > buffer_.size() - length_) {
    drain();
    if (length > buffer_.size()) {
      put(prefix);
      if (sign != 0) put('-');
      for (size_t i = 0; i < zeros; ++i) put('0');
      put(std::string_view(p, count));
      return;
    }
  }
  char* out = buffer_.data() + length_;
  out += prefix.copy(out, prefix.size());
  if (sign != 0) *out++ = '-';
  out = std::fill_n(out, zeros, '0');
  std::copy(p, end, out);
  length_ += length;
}

bool TextOutput::flush() {
  drain();
  return !failed_;
}

}  // namespace devantrel
