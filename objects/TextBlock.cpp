#include "objects/TextBlock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "objects/LineLabel.h"
#include "objects/ParameterHead.h"
#include "objects/TextScan.h"
#include "objects/TextStops.h"
#include "objects/Vocabulary.h"

namespace devantrel {
namespace {

constexpr int kEndOfInput = -1;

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

static_assert(kInlineReferenceSize <= ByteReader::kMinBufferSize);

// The output room for one chunk, asked for once. A chunk is at most kChunk
// stored bytes, and what the scan begins in it may take kTextScanReach / 2
// more (a block, or an inline reference's last six). Each stored byte
// becomes at most kTextScanGrowth bytes, and the scan may write
// kTextScanSlack more beyond what it keeps.
constexpr size_t kChunk = 4096;
constexpr size_t kChunkRoom = (kChunk + kTextScanReach / 2) * kTextScanGrowth + kTextScanSlack;

// The opening of a text string's line, by its keyword: a tab, the keyword
// and the opening of its quoted text on the next line. A reference string's
// line opens as every parameter line does (parameterHead).
constexpr auto kTextHeads = [] {
  std::array<Padded<16>, kParamCount> heads{};
  for (size_t i = 0; i < heads.size(); ++i)
    heads[i] = padded<16>("\t", ParameterNameTable[i], "\n\t\t\"");
  return heads;
}();

// A text string: its bytes as quoted pieces, up to its NUL or the end of
// the input, which ends it the same way. The stored bytes are taken from the
// reader's window a chunk at a time, by the chosen scan and then by the
// plain loop where the scan left off (at the window's end).
void writeTextString(ByteReader& in, TextOutput& out, Param keyword, TextScan scan) {
  LineWriter(out, sizeof(Padded<16>::bytes)).put(kTextHeads[static_cast<size_t>(keyword)]);
  bool ended = false;
  while (!ended) {
    std::span<const uint8_t> window = in.window(kInlineReferenceSize);
    if (window.empty()) break;  // the end of the input ends the string
    const uint8_t* const begin = window.data();
    const uint8_t* const windowEnd = begin + window.size();
    const uint8_t* const end = begin + std::min(window.size(), kChunk);
    // The window holds all seven bytes after an "@" unless the input ends.
    const bool inputEnds = window.size() < kInlineReferenceSize;
    char* const first = out.room(kChunkRoom).data();
    TextScanned scanned = scan(begin, end, windowEnd, inputEnds, first);
    if (!scanned.ended && scanned.in < end) {
      scanned = scanTextPlain(scanned.in, end, windowEnd, inputEnds, scanned.out);
    }
    ended = scanned.ended;
    out.commit(static_cast<size_t>(scanned.out - first));
    in.advance(static_cast<size_t>(scanned.in - begin));
  }
  out.put("\"\n");
}

void writeString(ByteReader& in, TextOutput& out, Param keyword, TextScan scan) {
  // A reference string ("!@N") is told by its first two bytes, looked at in
  // place; its line is written in one piece.
  std::span<const uint8_t> head = in.window(2);
  if (head.size() >= 2 && head[0] == '!' && head[1] == '@') {
    in.advance(2);
    int64_t index = scanReferenceNumber(in);
    {
      LineWriter line(out, sizeof(ParameterHead::bytes) + kRecordReferenceRoom + 1);
      line.put(parameterHead(keyword));
      line.putWith([&](char* at) { return writeRecordReference(at, index); });
      line.put('\n');
    }
    in.readByte();  // the string's NUL
    return;
  }
  writeTextString(in, out, keyword, scan);
}

}  // namespace

void writeTextBlock(ByteReader& in, TextOutput& output, int16_t stringCount, Param keyword) {
  // Eight bytes, the strings' offsets (two bytes each) and eight more, in
  // one skip.
  in.skip(16 + (stringCount > 0 ? 2 * static_cast<uint64_t>(stringCount) : 0));
  // A count of 0 or less still holds one string.
  int strings = std::max<int>(stringCount, 1);
  const TextScan scan = textScan();
  for (int i = 0; i < strings; ++i) writeString(in, output, keyword, scan);
}

void writeTextResource(ByteReader& in, TextOutput& output, int recordIndex) {
  in.skip(8);
  output.put("TRES ");
  putLineLabel(output, int64_t{recordIndex} + 1);
  output.put('\n');
  writeTextBlock(in, output, 1, Param::TEXT);
}

}  // namespace devantrel
