#include "objects/TextScan.h"

#include <array>
#include <atomic>
#include <cstring>

#include "objects/LineLabel.h"
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

// What a tab and a carriage return become: the quoted piece closes and the
// next one opens, after a space on the same line or on a new line.
constexpr std::string_view kAfterTab = "\" \"";
constexpr std::string_view kAfterCarriageReturn = "\"\n\t\t\"";
static_assert(kAfterCarriageReturn.size() <= kTextScanGrowth);

// An inline reference: "@", five ASCII digits, "@"; the room that writing
// one needs is there, as it begins at least this many bytes before the end
// of what the caller asked room for.
constexpr ptrdiff_t kInlineReferenceSize = 7;
static_assert(kRecordReferenceRoom <= kInlineReferenceSize * kTextScanGrowth + kTextScanSlack);

// The bytes of a text string that are not copied as they are.
constexpr std::array<bool, 256> kStopBytes = [] {
  std::array<bool, 256> stops{};
  for (uint8_t c : {'\0', '\r', '\t', '@'}) stops[c] = true;
  return stops;
}();

constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Whether the bytes from `p` on, up to `end`, begin with an inline reference.
bool isInlineReference(const uint8_t* p, const uint8_t* end) {
  return end - p >= kInlineReferenceSize && p[0] == '@' && isDigit(p[1]) && isDigit(p[2]) &&
         isDigit(p[3]) && isDigit(p[4]) && isDigit(p[5]) && p[6] == '@';
}

// The record index that the five digits of an inline reference give.
int fiveDigits(const uint8_t* reference) {
  int n = 0;
  for (int i = 1; i <= 5; ++i) n = n * 10 + (reference[i] - '0');
  return n;
}

std::atomic<TextScan> gForced{nullptr};

TextScan widest() {
  for (TextScanPath path : {TextScanPath::kAvx512, TextScanPath::kAvx2, TextScanPath::kSse2,
                            TextScanPath::kNeon, TextScanPath::kWasmSimd}) {
    if (TextScan scan = vectorTextScan(path)) return scan;
  }
  return scanTextPlain;
}

}  // namespace

TextScanned scanTextPlain(const uint8_t* p, const uint8_t* stop, const uint8_t* readable,
                          bool inputEnds, char* o) {
  while (p < stop) {
    const uint8_t c = *p;
    if (!kStopBytes[c]) {
      *o++ = static_cast<char>(c);
      ++p;
    } else if (c == '\t') {
      o += kAfterTab.copy(o, kAfterTab.size());
      ++p;
    } else if (c == '\r') {
      o += kAfterCarriageReturn.copy(o, kAfterCarriageReturn.size());
      ++p;
    } else if (c == '\0') {
      return {p + 1, o, true};
    } else {  // '@'
      // "@" five digits "@" names the record of that 0-based index; any
      // other "@" is written alone, and the bytes after it are read as
      // text. The seven bytes from the "@" on decide: when fewer are
      // readable and the input goes on, the caller reads further first.
      if (readable - p < kInlineReferenceSize && !inputEnds) break;
      if (isInlineReference(p, readable)) {
        o = writeRecordReference(o, fiveDigits(p));
        p += kInlineReferenceSize;
      } else {
        *o++ = '@';
        ++p;
      }
    }
  }
  return {p, o, false};
}

std::string_view textScanPathName(TextScanPath path) {
  switch (path) {
    case TextScanPath::kPlain: return "plain";
    case TextScanPath::kSse2: return "sse2";
    case TextScanPath::kAvx2: return "avx2";
    case TextScanPath::kAvx512: return "avx512bw";
    case TextScanPath::kNeon: return "neon";
    case TextScanPath::kWasmSimd: return "wasm-simd128";
  }
  return "";
}

TextScan textScanFor(TextScanPath path) {
  return path == TextScanPath::kPlain ? scanTextPlain : vectorTextScan(path);
}

bool canRunTextScan(TextScanPath path) { return textScanFor(path) != nullptr; }

TextScan textScan() {
  static const TextScan chosen = widest();
  TextScan forced = gForced.load(std::memory_order_relaxed);
  return forced != nullptr ? forced : chosen;
}

TextScanPath chosenTextScan() {
  TextScan scan = textScan();
  for (TextScanPath path : kTextScanPaths) {
    if (textScanFor(path) == scan) return path;
  }
  return TextScanPath::kPlain;
}

void unforceTextScan() { gForced.store(nullptr, std::memory_order_relaxed); }

bool forceTextScan(TextScanPath path) {
  TextScan scan = textScanFor(path);
  if (scan == nullptr) return false;
  gForced.store(scan, std::memory_order_relaxed);
  return true;
}

}  // namespace devantrel
