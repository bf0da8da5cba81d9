#include "objects/TextBlock.h"

#include <algorithm>
#include <array>
#include <limits>

#include "objects/StopBytes.h"

namespace devantrel {
namespace {

constexpr int kEndOfInput = -1;

// The bytes that are not copied to the output as they are.
constexpr StopBytes kTextStops{'\0', '\r', '\t', '@'};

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

// Whether the six bytes at `p` are five ASCII digits and an "@": the rest of
// an inline reference after its opening "@".
bool isInlineReference(const uint8_t* p) {
  return isDigit(p[0]) && isDigit(p[1]) && isDigit(p[2]) && isDigit(p[3]) && isDigit(p[4]) &&
         p[5] == '@';
}

// Writes "@" and the line label of an inline reference whose five digits
// stand at `p`: the digits plus one, counted on the digits themselves, so
// 00041 gives @ln0042, 09999 @ln10000 and 99999 @ln100000.
char* writeInlineLabel(char* o, const uint8_t* p) {
  char label[6];
  bool carry = true;
  for (int i = 4; i >= 0; --i) {
    char d = static_cast<char>(p[i]);
    if (carry) {
      carry = d == '9';
      d = carry ? '0' : static_cast<char>(d + 1);
    }
    label[i + 1] = d;
  }
  label[0] = '1';
  // Five digits with a leading zero are written as four, the least width.
  size_t skip = carry ? 0 : label[1] == '0' ? 2 : 1;
  o = std::copy_n("@ln", 3, o);
  return std::copy(label + skip, label + 6, o);
}

// After an "@": "@" five digits "@" names a record. Otherwise the input is
// set back right after the "@", which is written alone, and the bytes read
// ahead are read again as text.
// Bytes past the end of the input are not read into `ahead`, and such an
// "@" is no reference.
void writeAt(ByteReader& in, TextOutput& out) {
  uint64_t afterAt = in.position();
  std::array<uint8_t, 6> ahead;
  if (in.readBlock(ahead) != ahead.size() || !isInlineReference(ahead.data())) {
    in.seek(afterAt);
    out.put('@');
    return;
  }
  char* first = out.room(16).data();  // "@ln" and up to six digits
  out.commit(static_cast<size_t>(writeInlineLabel(first, ahead.data()) - first));
}

// The most a stored byte becomes in the output: a carriage return closes
// the piece, ends the line and opens the next piece, five bytes.
constexpr size_t kMostPerByte = 5;
// How many stored bytes are handled against one request for output room.
constexpr size_t kChunk = 4096;
// Output room besides the chunk's: what copyUntilStop may write beyond a run.
constexpr size_t kSlack = 16;

void writeTextString(ByteReader& in, TextOutput& out) {
  out.put("\n\t\t\"");
  for (;;) {
    // The stored bytes are handled straight from the reader's buffer, a
    // chunk at a time, into room in the output's buffer large enough for
    // whatever the chunk becomes.
    std::span<const uint8_t> window = in.window();
    if (window.empty()) break;  // the end of the input ends the string
    const uint8_t* begin = window.data();
    const uint8_t* windowEnd = begin + window.size();
    const uint8_t* end = begin + std::min(window.size(), kChunk);
    char* const first = out.room(kChunk * kMostPerByte + kSlack).data();
    char* o = first;
    const uint8_t* p = begin;
    bool ended = false, atEdge = false;
    // An inline reference may take p up to six bytes past `end`.
    while (p < end) {
      const uint8_t* stop = kTextStops.copyUntilStop(p, end, o);
      o += stop - p;
      p = stop;
      if (p == end) break;
      switch (*p) {
        case '\0':
          ++p;
          ended = true;
          break;
        case '\r':
          o = std::copy_n("\"\n\t\t\"", 5, o);
          ++p;
          continue;
        case '\t':
          o = std::copy_n("\" \"", 3, o);
          ++p;
          continue;
        default:  // '@'
          if (windowEnd - p < 7) {
            // The look-ahead may reach past the buffer or the input: the
            // reader's own reads take it from here.
            atEdge = true;
            break;
          }
          if (isInlineReference(p + 1)) {
            o = writeInlineLabel(o, p + 1);
            p += 7;
          } else {
            *o++ = '@';
            ++p;
          }
          continue;
      }
      break;
    }
    out.commit(static_cast<size_t>(o - first));
    in.advance(static_cast<size_t>(p - begin));
    if (ended) break;
    if (atEdge) {
      in.readByte();
      writeAt(in, out);
    }
  }
  out.put("\"\n");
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

void writeTextResource(ByteReader& in, TextOutput& output, int recordIndex) {
  in.skip(8);
  output.put("TRES ");
  output.putLineLabel(int64_t{recordIndex} + 1);
  output.put('\n');
  writeTextBlock(in, output, 1, Param::TEXT);
}

}  // namespace devantrel
