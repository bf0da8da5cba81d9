/*
 * The lead byte picks the sequence length; continuation bytes out of range fall through to the
 * one-byte invalid result.
 */
#include "conversion/Utf8.h"

namespace devantrel::utf8 {

Character characterAt(std::string_view text, size_t at) {
  // Past the end reads as 0, never a continuation byte, so a cut-short sequence fails.
  auto byte = [&](size_t i) -> uint8_t {
    return at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0;
  };
  auto follows = [&](size_t i, uint8_t low = 0x80, uint8_t high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  if (lead >= 0xC2 && lead <= 0xDF && follows(1)) {
    return {static_cast<char32_t>((lead & 0x1F) << 6 | (byte(1) & 0x3F)), 2, true};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 80 would be overlong; ED A0 would begin the surrogates at U+D800.
    uint8_t low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    if (follows(1, low, high) && follows(2)) {
      return {static_cast<char32_t>((lead & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)),
              3, true};
    }
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F4 90 would give U+110000, past the last code point.
    uint8_t low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    if (follows(1, low, high) && follows(2) && follows(3)) {
      return {static_cast<char32_t>((lead & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                                    (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
              4, true};
    }
  }
  // Size 1 lets the caller resume at the very next byte.
  return {lead, 1, false};
}

}  // namespace devantrel::utf8
