// The bytes of a text string that are not copied as they are, the stops,
// and what each becomes: a tab and a carriage return close the quoted
// piece and open the next; a NUL ends the string; an "@" opens an inline
// reference ("@", five ASCII digits, "@": the record of that 0-based index,
// written as "@" and its line label) or, when it opens none, stays itself.
// Every path of the text scan takes its facts from here, the block walks as
// eight-byte words packed from the same pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "objects/LineLabel.h"

namespace devantrel {

inline constexpr std::string_view kAfterTab = "\" \"";
inline constexpr std::string_view kAfterCarriageReturn = "\"\n\t\t\"";
inline constexpr std::string_view kLoneAt = "@";

// An inline reference: its size, and the five digits between its marks.
inline constexpr size_t kInlineReferenceSize = 7;
inline constexpr size_t kInlineReferenceDigits = kInlineReferenceSize - 2;

constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Whether the bytes from `p` on, up to `end`, begin with an inline reference.
constexpr bool isInlineReference(const uint8_t* p, const uint8_t* end) {
  if (end - p < static_cast<ptrdiff_t>(kInlineReferenceSize) || p[0] != kReferenceMark ||
      p[kInlineReferenceSize - 1] != kReferenceMark) {
    return false;
  }
  for (size_t i = 1; i <= kInlineReferenceDigits; ++i) {
    if (!isDigit(p[i])) return false;
  }
  return true;
}

// The 0-based record index that the digits of an inline reference give.
constexpr int inlineReferenceIndex(const uint8_t* reference) {
  int n = 0;
  for (size_t i = 1; i <= kInlineReferenceDigits; ++i) n = n * 10 + (reference[i] - '0');
  return n;
}

// What an inline reference is written as: "@", the label's prefix and its
// digits; the last index, all nines, names the record 100000.
inline constexpr std::string_view kReferenceLead = "@ln";
inline constexpr std::string_view kReferenceToTheLast = "@ln100000";
static_assert(kReferenceLead[0] == kReferenceMark && kReferenceLead.substr(1) == kLineLabelPrefix);
static_assert(kReferenceToTheLast.substr(0, kReferenceLead.size()) == kReferenceLead);

// The first bytes of `piece` (at most eight) as a word whose lowest byte is
// the first: stored little-endian, the word writes the piece.
constexpr uint64_t packedWord(std::string_view piece) {
  uint64_t word = 0;
  for (size_t i = 0; i < piece.size() && i < 8; ++i) {
    word |= uint64_t{static_cast<uint8_t>(piece[i])} << (8 * i);
  }
  return word;
}

// A word of `count` bytes `c`, in its lowest bytes.
consteval uint64_t repeatedByte(char c, size_t count) {
  uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) word |= uint64_t{static_cast<uint8_t>(c)} << (8 * i);
  return word;
}

}  // namespace devantrel
