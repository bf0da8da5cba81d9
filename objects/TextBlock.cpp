#include "objects/TextBlock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "objects/LineLabel.h"

namespace devantrel {
namespace {

constexpr int kEndOfInput = -1;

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

// What a tab and a carriage return become: the quoted piece closes and the
// next one opens, after a space on the same line or on a new line.
constexpr std::string_view kAfterTab = "\" \"";
constexpr std::string_view kAfterCarriageReturn = "\"\n\t\t\"";

// An inline reference: "@", five ASCII digits, "@".
constexpr size_t kInlineReferenceDigits = 5;
constexpr size_t kInlineReferenceSize = 1 + kInlineReferenceDigits + 1;
static_assert(kInlineReferenceSize <= ByteReader::kMinBufferSize);
// What one becomes: "@" and the label of a record number of up to six
// digits (99999 + 1).
constexpr size_t kInlineReferenceMostOutput =
    1 + kLineLabelPrefix.size() + kInlineReferenceDigits + 1;

constexpr size_t kCopyBlock = 16;       // the bytes copyRun looks at and stores at once
constexpr size_t kPieceBreakBlock = 8;  // the bytes putPieceBreak stores at once

// The bytes of a text string that are not copied as they are.
constexpr std::array<bool, 256> kStopBytes = [] {
  std::array<bool, 256> stops{};
  for (uint8_t c : {'\0', '\r', '\t', '@'}) stops[c] = true;
  return stops;
}();

// Copies the bytes of [p, end) up to the first stop byte among them to `o`,
// advancing `o` past them, and returns where that byte is (`end` when there
// is none). Where the machine has SSE2, sixteen bytes are looked at and
// copied together, so up to fifteen bytes beyond the run may be written at
// `o` as well: bench/run.sh's text shape and BM_WriteTextBlockProse show
// what that gains over the byte loop (bench/README.md).
const uint8_t* copyRun(const uint8_t* p, const uint8_t* end, char*& o) {
#ifdef __SSE2__
  const __m128i nul = _mm_set1_epi8('\0'), cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t'), at = _mm_set1_epi8('@');
  static_assert(kCopyBlock == sizeof(__m128i));
  for (; end - p >= static_cast<ptrdiff_t>(kCopyBlock); p += kCopyBlock, o += kCopyBlock) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, cr)),
                                _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, at)));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits))) {
      int run = std::countr_zero(mask);
      o += run;
      return p + run;
    }
  }
#endif
  for (; p != end && !kStopBytes[*p]; ++p) *o++ = static_cast<char>(*p);
  return p;
}

// Whether the bytes from `p` on, up to `end`, begin with an inline reference.
bool isInlineReference(const uint8_t* p, const uint8_t* end) {
  return end - p >= static_cast<ptrdiff_t>(kInlineReferenceSize) && p[0] == '@' && isDigit(p[1]) &&
         isDigit(p[2]) && isDigit(p[3]) && isDigit(p[4]) && isDigit(p[5]) && p[6] == '@';
}

// The record index that the five digits of an inline reference give.
int fiveDigits(const uint8_t* reference) {
  int n = 0;
  for (size_t i = 1; i <= kInlineReferenceDigits; ++i) n = n * 10 + (reference[i] - '0');
  return n;
}

// Writes the inline reference at `reference`, as the reference to the record
// its five digits give.
char* writeInlineReference(char* o, const uint8_t* reference) {
  return writeRecordReference(o, fiveDigits(reference));
}

// Writes what a tab or a carriage return becomes. Both are copied as eight
// bytes, of which three or five are kept, so that text mixing them costs no
// branch on which (BM_WriteTextBlockProse).
char* putPieceBreak(char* o, uint8_t c) {
  static constexpr auto kBreaks = [] {
    std::array<std::array<char, kPieceBreakBlock>, 2> breaks{};
    kAfterTab.copy(breaks[0].data(), breaks[0].size());
    kAfterCarriageReturn.copy(breaks[1].data(), breaks[1].size());
    return breaks;
  }();
  bool cr = c == '\r';
  std::memcpy(o, kBreaks[cr].data(), kPieceBreakBlock);
  return o + (cr ? kAfterCarriageReturn.size() : kAfterTab.size());
}

// The output room for one chunk, asked for once. A chunk is at most kChunk
// stored bytes, and an inline reference that begins in it may take six more
// past its end. Each stored byte becomes at most kMostPerByte bytes: a
// carriage return five, a tab three, an "@" or an ordinary byte one, and an
// inline reference's seven at most kInlineReferenceMostOutput. Beyond the
// bytes kept, copyRun's block store and putPieceBreak's eight bytes may
// write kOvershoot more, always from a point inside the kept text.
constexpr size_t kMostPerByte = kAfterCarriageReturn.size();
static_assert(kAfterTab.size() <= kMostPerByte);
static_assert(kInlineReferenceMostOutput <= kInlineReferenceSize * kMostPerByte);
constexpr size_t kOvershoot = std::max(kCopyBlock, kPieceBreakBlock);
constexpr size_t kChunk = 4096;
constexpr size_t kChunkRoom = (kChunk + kInlineReferenceSize - 1) * kMostPerByte + kOvershoot;

// A text string: its bytes as quoted pieces, up to its NUL or the end of
// the input, which ends it the same way. The stored bytes are taken from the
// reader's window a chunk at a time: a run of ordinary bytes copied, then
// one of tab, carriage return, NUL and "@".
void writeTextString(ByteReader& in, TextOutput& out) {
  out.put("\n\t\t\"");
  bool ended = false;
  while (!ended) {
    std::span<const uint8_t> window = in.window(kInlineReferenceSize);
    if (window.empty()) break;  // the end of the input ends the string
    const uint8_t* const begin = window.data();
    const uint8_t* const windowEnd = begin + window.size();
    const uint8_t* const end = begin + std::min(window.size(), kChunk);
    char* const first = out.room(kChunkRoom).data();
    char* o = first;
    const uint8_t* p = begin;
    while (p < end) {
      p = copyRun(p, end, o);
      if (p == end) break;
      if (*p == '\t' || *p == '\r') {
        o = putPieceBreak(o, *p);
        ++p;
      } else if (*p == '\0') {
        ++p;
        ended = true;
        break;
      } else {  // '@'
        // "@" five digits "@" names the record of that 0-based index; any
        // other "@" is written alone, and the bytes after it are read as
        // text. The seven bytes from the "@" on decide: when the window
        // holds fewer, it is taken again from the "@", and when it still
        // holds fewer, the input ends within them.
        if (windowEnd - p < static_cast<ptrdiff_t>(kInlineReferenceSize) && p != begin) break;
        if (isInlineReference(p, windowEnd)) {
          o = writeInlineReference(o, p);
          p += kInlineReferenceSize;
        } else {
          *o++ = '@';
          ++p;
        }
      }
    }
    out.commit(static_cast<size_t>(o - first));
    in.advance(static_cast<size_t>(p - begin));
  }
  out.put("\"\n");
}

void writeString(ByteReader& in, TextOutput& out, Param keyword) {
  uint64_t start = in.position();
  out.put('\t');
  out.put(devantrel::keyword(keyword));
  // Both bytes are read, whatever the first one is.
  int first = in.readByte();
  int second = in.readByte();
  if (first == '!' && second == '@') {
    int64_t index = scanReferenceNumber(in);
    out.put(' ');
    putRecordReference(out, index);
    out.put('\n');
    in.readByte();  // the string's NUL
    return;
  }
  in.seek(start);
  writeTextString(in, out);
}

}  // namespace

void writeTextBlock(ByteReader& in, TextOutput& output, int16_t stringCount, Param keyword) {
  in.skip(8);
  if (stringCount > 0) in.skip(2 * static_cast<uint64_t>(stringCount));
  in.skip(8);
  // A count of 0 or less still holds one string.
  int strings = std::max<int>(stringCount, 1);
  for (int i = 0; i < strings; ++i) writeString(in, output, keyword);
}

void writeTextResource(ByteReader& in, TextOutput& output, int recordIndex) {
  in.skip(8);
  output.put("TRES ");
  putLineLabel(output, int64_t{recordIndex} + 1);
  output.put('\n');
  writeTextBlock(in, output, 1, Param::TEXT);
}

}  // namespace devantrel
