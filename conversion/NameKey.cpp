// nameKey (SaveNames.h): NFC, then full lower case, over the tables of
// UnicodeTables.h. In a file of its own, so that a front end that has a key
// of its own (the web page) carries none of the tables.
#include <algorithm>
#include <vector>

#include "conversion/SaveNames.h"
#include "conversion/UnicodeTables.h"
#include "conversion/Utf8.h"

namespace devantrel {
namespace {

using namespace unicode;

// A byte that is not UTF-8 travels through as a lone low surrogate, which
// no valid UTF-8 holds and which no rule below changes.
constexpr char32_t kStrayByte = 0xDC00;

// Hangul syllables are composed and decomposed by their arithmetic.
constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28;
constexpr char32_t kNCount = kVCount * kTCount, kSCount = kLCount * kNCount;

template <typename T, typename Key>
const T* find(const T* table, size_t size, Key key) {
  const T* end = table + size;
  const T* at =
      std::lower_bound(table, end, key, [](const T& entry, Key k) { return entry.from < k; });
  return at != end && at->from == key ? at : nullptr;
}

uint8_t classOf(char32_t code) {
  const ClassRange* end = kClassRanges + kClassRangesSize;
  const ClassRange* at = std::upper_bound(
      kClassRanges, end, code, [](char32_t c, const ClassRange& r) { return c < r.first; });
  if (at == kClassRanges) return 0;
  --at;
  return code <= at->last ? at->ccc : 0;
}

bool inRanges(const Range* ranges, size_t size, char32_t code) {
  const Range* end = ranges + size;
  const Range* at =
      std::upper_bound(ranges, end, code, [](char32_t c, const Range& r) { return c < r.first; });
  return at != ranges && code <= (at - 1)->last;
}

void decompose(char32_t code, std::vector<char32_t>& out) {
  if (code >= kSBase && code < kSBase + kSCount) {
    char32_t index = code - kSBase;
    out.push_back(kLBase + index / kNCount);
    out.push_back(kVBase + index % kNCount / kTCount);
    if (index % kTCount != 0) out.push_back(kTBase + index % kTCount);
    return;
  }
  if (const Decomposition* d = find(kDecompositions, kDecompositionsSize, code)) {
    decompose(d->first, out);
    if (d->second != 0) decompose(d->second, out);
    return;
  }
  out.push_back(code);
}

// The code point `first` and `second` compose into, or 0.
char32_t composed(char32_t first, char32_t second) {
  if (first >= kLBase && first < kLBase + kLCount && second >= kVBase &&
      second < kVBase + kVCount) {
    return kSBase + ((first - kLBase) * kVCount + second - kVBase) * kTCount;
  }
  if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 &&
      second > kTBase && second < kTBase + kTCount) {
    return first + second - kTBase;
  }
  const Composition* end = kCompositions + kCompositionsSize;
  const Composition* at =
      std::lower_bound(kCompositions, end, std::pair(first, second),
                       [](const Composition& c, std::pair<char32_t, char32_t> k) {
                         return c.first < k.first || (c.first == k.first && c.second < k.second);
                       });
  return at != end && at->first == first && at->second == second ? at->to : 0;
}

std::vector<char32_t> nfc(const std::vector<char32_t>& codes) {
  std::vector<char32_t> out;
  out.reserve(codes.size());
  for (char32_t code : codes) decompose(code, out);
  // Canonical order: each run of marks sorted by class, stably.
  for (size_t start = 0; start < out.size();) {
    if (classOf(out[start]) == 0) {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < out.size() && classOf(out[end]) != 0) ++end;
    std::stable_sort(out.begin() + static_cast<ptrdiff_t>(start),
                     out.begin() + static_cast<ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return classOf(a) < classOf(b); });
    start = end;
  }
  // Composition: each mark or starter that nothing blocks from the last
  // starter joins it where a pair composes.
  if (out.empty()) return out;
  size_t starter = 0, kept = 1;
  int lastClass = classOf(out[0]) == 0 ? 0 : 256;
  for (size_t i = 1; i < out.size(); ++i) {
    char32_t code = out[i];
    int codeClass = classOf(code);
    char32_t joined = composed(out[starter], code);
    if (joined != 0 && (lastClass < codeClass || lastClass == 0)) {
      out[starter] = joined;
      continue;
    }
    if (codeClass == 0) starter = kept;
    lastClass = codeClass;
    out[kept++] = code;
  }
  out.resize(kept);
  return out;
}

bool cased(char32_t code) { return inRanges(kCased, kCasedSize, code); }
bool caseIgnorable(char32_t code) { return inRanges(kCaseIgnorable, kCaseIgnorableSize, code); }

// Whether the capital sigma at `at` ends a word: a cased letter before it
// and none after it, case-ignorable characters passed over.
bool finalSigma(const std::vector<char32_t>& codes, size_t at) {
  auto casedNext = [&](auto from, auto to) {
    for (auto i = from; i != to; ++i) {
      if (caseIgnorable(*i)) continue;
      return cased(*i);
    }
    return false;
  };
  bool before = casedNext(codes.rbegin() + static_cast<ptrdiff_t>(codes.size() - at), codes.rend());
  return before && !casedNext(codes.begin() + static_cast<ptrdiff_t>(at + 1), codes.end());
}

}  // namespace

std::string nameKey(std::string_view name) {
  std::vector<char32_t> codes;
  codes.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    utf8::Character c = utf8::characterAt(name, at);
    codes.push_back(c.valid ? c.code : kStrayByte + c.code);
    at += c.size;
  }
  codes = nfc(codes);
  std::string key;
  key.reserve(name.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    char32_t code = codes[i];
    if (code >= kStrayByte && code <= kStrayByte + 0xFF) {
      key.push_back(static_cast<char>(code - kStrayByte));
    } else if (code == 0x3A3) {
      utf8::append(key, finalSigma(codes, i) ? 0x3C2 : 0x3C3);
    } else if (const LongerMapping* longer = find(kLongerLowerCases, kLongerLowerCasesSize, code)) {
      for (char32_t part : longer->to) {
        if (part != 0) utf8::append(key, part);
      }
    } else if (const Mapping* lower = find(kLowerCases, kLowerCasesSize, code)) {
      utf8::append(key, lower->to);
    } else {
      utf8::append(key, code);
    }
  }
  return key;
}

}  // namespace devantrel
