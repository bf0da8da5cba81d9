// How folio source names a record: its line label, "ln" and the 1-based
// record number in at least four digits ("ln0005"). Object lines, LINKS,
// reference strings and inline references all write one; the two kinds of
// reference write it behind an "@" (writeRecordReference).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/TextOutput.h"

namespace devantrel {

inline constexpr std::string_view kLineLabelPrefix = "ln";
// The fewest digits of a label's number: shorter numbers are zero-padded.
inline constexpr int kLineLabelDigits = 4;
// The most bytes a label takes: the prefix, a sign and up to 19 digits.
inline constexpr size_t kLineLabelRoom = kLineLabelPrefix.size() + kNumberRoom;
// A reference: "@" and the label of the record it names.
inline constexpr char kReferenceMark = '@';
inline constexpr size_t kRecordReferenceRoom = 1 + kLineLabelRoom;

// Writes the line label of 1-based `recordNumber` at `out` and returns its
// end. Needs kLineLabelRoom bytes at `out`. Inline: every object line, every
// parameter line that names a record and every inline reference writes one.
inline char* writeLineLabel(char* out, int64_t recordNumber) {
  std::memcpy(out, kLineLabelPrefix.data(), kLineLabelPrefix.size());
  out += kLineLabelPrefix.size();
  // The four or five digits that nearly every label has, without the
  // general writer's count of digits and padding.
  if (recordNumber < 0 || recordNumber > 99999) {
    return writeNumber(out, recordNumber, kLineLabelDigits);
  }
  auto m = static_cast<uint32_t>(recordNumber);
  if (m >= 10000) {
    *out++ = static_cast<char>('0' + m / 10000);
    m %= 10000;
  }
  static_assert(kLineLabelDigits == 4, "the digits below are written as two pairs");
  std::memcpy(out, &kDigitPairs[2 * (m / 100)], 2);
  std::memcpy(out + 2, &kDigitPairs[2 * (m % 100)], 2);
  return out + 4;
}

// Writes the reference to the record of 0-based `recordIndex` at `out`: "@"
// and its line label, as reference strings ("!@N") and inline references
// ("@ddddd@") are written. Needs kRecordReferenceRoom bytes at `out`.
inline char* writeRecordReference(char* out, int64_t recordIndex) {
  *out++ = kReferenceMark;
  return writeLineLabel(out, recordIndex + 1);
}

// The same, into an output or a line being written.
inline void putLineLabel(TextOutput& out, int64_t recordNumber) {
  out.putWith(kLineLabelRoom, [&](char* at) { return writeLineLabel(at, recordNumber); });
}
inline void putLineLabel(LineWriter& out, int64_t recordNumber) {
  out.putWith([&](char* at) { return writeLineLabel(at, recordNumber); });
}
inline void putRecordReference(TextOutput& out, int64_t recordIndex) {
  out.putWith(kRecordReferenceRoom,
              [&](char* at) { return writeRecordReference(at, recordIndex); });
}

}  // namespace devantrel
