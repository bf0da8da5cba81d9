#include "objects/TextBlock.h"

#include <algorithm>
#include <array>
#include <limits>

namespace devantrel {
namespace {

constexpr int kEndOfInput = -1;

// The bytes that are not copied to the output as they are.
constexpr StopBytes kTextStops{'\0', '\r', '\t', '@'};
// The room asked of the output for each run.
constexpr size_t kRunRoom = 4096;

constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// White space as a "%d" scan skips it.
constexpr bool isScanSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a decimal number the way a "%d" scan does: white space, an optional
// sign, then digits; the byte that stops the digits stays unread. With no
// digits the number is -1. Values beyond 32 bits are clamped.
int64_t scanReferenceNumber(ByteReader& in) {
  int c = in.readByte();
  while (isScanSpace(c)) c = in.readByte();
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = in.readByte();
  }
  if (!isDigit(c)) {
    if (c != kEndOfInput) in.unreadByte();
    return -1;
  }
  // The magnitude stops growing once it is past every 32-bit value.
  constexpr int64_t kCap = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; isDigit(c); c = in.readByte()) magnitude = std::min(magnitude * 10 + (c - '0'), kCap);
  if (c != kEndOfInput) in.unreadByte();
  int64_t value = negative ? -magnitude : magnitude;
  return std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                             std::numeric_limits<int32_t>::max());
}

// After an "@": "@" five digits "@" names a record. Otherwise the input is
// set back right after the "@", which is written alone, and the bytes read
// ahead are read again as text.
// Bytes past the end of the input are not read into `ahead`, and such an
// "@" is no reference.
void writeAt(ByteReader& in, TextOutput& out) {
  uint64_t afterAt = in.position();
  std::array<uint8_t, 6> ahead;
  bool reference = in.readBlock(ahead) == ahead.size() &&
                   std::all_of(ahead.begin(), ahead.begin() + 5, isDigit) && ahead[5] == '@';
  if (!reference) {
    in.seek(afterAt);
    out.put('@');
    return;
  }
  int64_t index = 0;
  for (int i = 0; i < 5; ++i) index = index * 10 + (ahead[i] - '0');
  LineWriter line(out, 16);  // "@ln" and up to six digits
  line.put('@');
  line.putLineLabel(index + 1);
}

void writeTextString(ByteReader& in, TextOutput& out) {
  out.put("\n\t\t\"");
  for (;;) {
    // A run of ordinary bytes is copied whole, straight into the output
    // buffer; the byte after it is a stop byte, or the first byte beyond the
    // reader's buffer or the room, or the end.
    out.commit(in.copyRun(kTextStops, out.room(kRunRoom)));
    int c = in.readByte();
    switch (c) {
      case kEndOfInput:
      case '\0': out.put("\"\n"); return;
      case '\r': out.put("\"\n\t\t\""); break;
      case '\t': out.put("\" \""); break;
      case '@': writeAt(in, out); break;
      default: out.put(static_cast<char>(c)); break;
    }
  }
}

void writeString(ByteReader& in, TextOutput& out, Param label) {
  uint64_t start = in.position();
  out.put('\t');
  out.put(keyword(label));
  // Both bytes are read, whatever the first one is.
  int first = in.readByte();
  int second = in.readByte();
  if (first == '!' && second == '@') {
    int64_t index = scanReferenceNumber(in);
    out.put(" @");
    out.putLineLabel(index + 1);
    out.put('\n');
    in.readByte();  // the string's NUL
    return;
  }
  in.seek(start);
  writeTextString(in, out);
}

}  // namespace

void writeTextBlock(ByteReader& in, TextOutput& output, int16_t stringCount, Param label) {
  in.skip(8);
  if (stringCount > 0) in.skip(2 * static_cast<uint64_t>(stringCount));
  in.skip(8);
  // A count of 0 or less still holds one string.
  int strings = std::max<int>(stringCount, 1);
  for (int i = 0; i < strings; ++i) writeString(in, output, label);
}

void writeTextResource(ByteReader& in, TextOutput& console, TextOutput& output, int recordIndex) {
  in.skip(8);
  console.put("   ");
  console.putDecimal(recordIndex);
  console.put(". Found TRES text resource\n");
  output.put("TRES ");
  output.putLineLabel(int64_t{recordIndex} + 1);
  output.put('\n');
  writeTextBlock(in, output, 1, Param::TEXT);
}

}  // namespace devantrel
