// Reading and writing UTF-8 one character at a time, for the rules of names
// (SaveNames.h, ShownNames.h). A byte that does not begin a valid UTF-8
// sequence (overlong, a surrogate, past U+10FFFF, cut short) is read as a
// character of its own, not valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace devantrel::utf8 {

struct Character {
  char32_t code;  // the code point; the byte itself when not valid
  uint8_t size;   // its bytes in the text: 1 to 4
  bool valid;
};

// The character at `at`, which must be before the end of `text`.
Character characterAt(std::string_view text, size_t at);

// Appends the UTF-8 of code point `code` (at most U+10FFFF) to `text`.
inline void append(std::string& text, char32_t code) {
  auto put = [&](uint32_t bits) { text.push_back(static_cast<char>(bits)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | code >> 6);
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | code >> 12);
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | code >> 18);
    put(0x80 | (code >> 12 & 0x3F));
    put(0x80 | (code >> 6 & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace devantrel::utf8
