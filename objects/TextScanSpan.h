// Where a 64-byte block of the text scan ends and which of its "@"s open an
// inline reference, from the block's masks: written once for every vector
// path that walks or expands blocks. Everything here has internal linkage,
// as TextScanBlocks.h asks of what the vector paths share.
#pragma once

#include <cstdint>

#include "objects/TextStops.h"

namespace devantrel {
namespace {

inline unsigned lowestBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// The bits below the lowest set bit of `bits`; all of them when none is set.
inline uint64_t below(uint64_t bits) { return (bits & (0 - bits)) - 1; }

// The bytes of a block the scan takes now, and the references among them.
// Bit k of each mask stands for byte k of the block.
struct BlockSpan {
  uint64_t kept;    // the bytes taken: all up to `length`
  unsigned length;  // how many; the block ends before its first "@" among its
                    // last six bytes (the next block decides it) or at its
                    // NUL, whichever comes first
  uint64_t opens;   // the "@"s that may open a reference, which would lie
                    // whole in the block and begin in its kept bytes: the
                    // candidates, of which referencesOf() takes the references
};

// The span of a block whose "@"s, NULs and digits are `at`, `nul` and
// `digits`.
inline BlockSpan spanOf(uint64_t at, uint64_t nul, uint64_t digits) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;  // from an "@" to its closing one
  BlockSpan span;
  span.kept = below(at & ~uint64_t{0} << (64 - kClose)) & below(nul);
  span.length = span.kept == ~uint64_t{0} ? 64 : lowestBit(~span.kept);
  // Five digits from each byte on, from the runs of two and of four.
  const uint64_t two = digits & digits >> 1, four = two & two >> 2, five = four & digits >> 4;
  span.opens = at & five >> 1 & at >> kClose & span.kept;
  return span;
}

// The "@" of each reference among the candidates `opens`, asked only of a
// block that has some. The closing "@" of a reference opens none
// ("@12345@67890@" is one reference and five digits): where one candidate
// closes on another, the references are taken lowest first, each taking its
// closing "@" from the candidates.
inline uint64_t referencesOf(uint64_t opens) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;
  if ((opens & opens << kClose) == 0) return opens;
  uint64_t candidates = opens;
  opens = 0;
  while (candidates != 0) {
    const uint64_t first = candidates & (0 - candidates);
    opens |= first;
    candidates &= ~(first | first << kClose);
  }
  return opens;
}

}  // namespace
}  // namespace devantrel
