// The contents of benchmark documents: prose, reference-dense text and
// object records of many types, all from a fixed seed so that every run
// converts the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "builder/DocumentBuilder.h"

namespace devantrel::bench {

// A small, fast generator of pseudo-random numbers (xorshift64*).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed | 1) {}
  uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // A number from 0 to bound - 1.
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>((next() >> 32) % bound); }

 private:
  uint64_t state_;
};

// About `size` bytes of plain prose: words and spaces, a tab between some
// words and a carriage return ending each line. No NUL and no "@".
std::string prose(Random& random, size_t size);

// About `size` bytes of prose dense with inline references ("@00012@"),
// near misses ("@1234@", "@12345x", "@@", "@" at a word's end), tabs and
// carriage returns. No NUL.
std::string referenceText(Random& random, size_t size);

// An object record of the `n`th type in a mix of every type that has
// parameters (PASSWORD left out, as it would ask for a password), with its
// parameters set away from their defaults, tab stops inline or in the list
// after maxVal, links, style flags, pages and a few short strings naming
// records below `recordCount`.
testing::ObjectSpec mixedObject(Random& random, int n, int recordCount);

// Text whose stops are dense: tokens that are by turns a word followed by a
// space (66%), a tab (30%) or a carriage return (4%), so that a tab or a
// carriage return comes about every 11 bytes. No NUL and no "@".
std::string denseProse(Random& random, size_t size);

// The same mixture with inline references among the tokens: a word and a
// space (66%), an inline reference of random digits (15%), a near miss
// ("@123@", "@@", "@0000x" or a lone "@", 7%), a tab (8%), a carriage return
// (4%). No NUL.
std::string denseReferenceText(Random& random, size_t size);

// An object record of the `n`th type in the same mix as mixedObject, whose
// folio source is about as large as the record: most parameters that can
// stay at their defaults do, with a few tab stops, links and style flags and
// one short string.
testing::ObjectSpec leanObject(Random& random, int n, int recordCount);

}  // namespace devantrel::bench
