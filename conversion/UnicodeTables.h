// The Unicode data behind the name key (conversion/SaveNames.h): NFC and
// full lower case. The tables are generated (UnicodeTables.cpp, written by
// make-unicode-tables.py from the Unicode Character Database) and each is
// sorted by its first field, for binary search.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devantrel::unicode {

// The version of the Unicode Character Database the tables come from.
extern const char kVersion[];

// Code points first..last, all of canonical combining class `ccc` (never 0:
// a code point in no range has class 0).
struct ClassRange {
  char32_t first, last;
  uint8_t ccc;
};
extern const ClassRange kClassRanges[];
extern const size_t kClassRangesSize;

// The canonical decomposition of `from`: `first`, then `second` unless it is
// 0. Applied again to what it gives, to the end. Hangul syllables are not
// listed: they are decomposed by their arithmetic.
struct Decomposition {
  char32_t from, first, second;
};
extern const Decomposition kDecompositions[];
extern const size_t kDecompositionsSize;

// The pairs NFC composes into `to`: sorted by `first`, then `second`.
struct Composition {
  char32_t first, second, to;
};
extern const Composition kCompositions[];
extern const size_t kCompositionsSize;

// A code point's simple lower case.
struct Mapping {
  char32_t from, to;
};
extern const Mapping kLowerCases[];
extern const size_t kLowerCasesSize;

// A lower case of more than one code point (the rest of `to` is 0), taken
// before the simple one.
struct LongerMapping {
  char32_t from;
  char32_t to[3];
};
extern const LongerMapping kLongerLowerCases[];
extern const size_t kLongerLowerCasesSize;

// Ranges first..last of a property.
struct Range {
  char32_t first, last;
};
extern const Range kCased[];
extern const size_t kCasedSize;
extern const Range kCaseIgnorable[];
extern const size_t kCaseIgnorableSize;

}  // namespace devantrel::unicode
