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

void TextOutput::putZeroPadded(int64_t value, int width) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // The magnitude in unsigned arithmetic, so the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = static_cast<int>(end - p) + (value < 0 ? 1 : 0);
  if (value < 0) put('-');
  for (int i = length; i < width; ++i) put('0');
  put(std::string_view(p, static_cast<size_t>(end - p)));
}

bool TextOutput::flush() {
  drain();
  return !failed_;
}

}  // namespace devantrel
