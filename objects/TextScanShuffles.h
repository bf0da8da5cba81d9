// The block expansion by byte shuffles that the AVX2 and NEON paths of the
// text scan run for a block with inline references, written once over a
// vector unit's operations: each byte of the block gets
// a class (plain, gone, tab, carriage return, the "@" of a reference) and a
// first byte (itself, a reference's digit with one added by mask arithmetic
// over the block's digits, the first byte of a stop's piece); each unit of
// four bytes is then one shuffle, looked up by its four classes, of its
// first bytes and the pieces' other bytes, stored whole, the output going
// on by the shuffle's size. A block without references is walked by its
// tabs and carriage returns alone, which costs less there; so is one of the
// rare blocks the expansion does not take (a unit of more than 16 bytes, a
// reference to the last record), by the block walk.
//
// Included only by the files of the vector paths, as TextScanBlocks.h is,
// and under the same rules: internal linkage, no call at run time to
// another file's inline code.
#pragma once

#include <cstdint>
#include <cstring>

#include "objects/TextScanBlocks.h"

namespace devantrel {
namespace {

// The classes of a block's bytes in the expansion, by what each becomes.
enum : uint8_t {
  kPlainClass,      // itself
  kGoneClass,       // nothing: a reference's closing "@", a dropped leading zero, past the end
  kTabClass,        // the piece after a tab
  kReturnClass,     // the piece after a carriage return
  kReferenceClass,  // the "@" of an inline reference: "@ln"
  kClasses,
};
constexpr unsigned kUnit = 4;  // bytes a unit, each of which has a class
constexpr unsigned kShuffles = kClasses * kClasses * kClasses * kClasses;

// A unit's source vector: its four first bytes, then the other bytes of
// the pieces, at these places.
constexpr uint8_t kTabRest = 4, kReturnRest = kTabRest + 2, kReferenceRest = kReturnRest + 4;
static_assert(kAfterTab.size() == 3 && kAfterCarriageReturn.size() == 5 &&
              kReferenceLead.size() == 3 && kReferenceRest + 2 <= 16);

// For each unit's classes (a number in base kClasses, its first byte's the
// lowest digit), the shuffle that makes its folio source from its source
// vector (an index of 0x80 makes a zero), and the size of that source: 32
// bytes, so that a unit's place in the table is 32 times its number.
struct Shuffle {
  uint8_t index[16];
  uint8_t size;
  uint8_t pad[15];
};
static_assert(sizeof(Shuffle) == 32);
struct Tables {
  alignas(16) uint8_t rest[16];
  alignas(32) Shuffle shuffles[kShuffles];
};
// Fills `t`, all zeros before.
constexpr void makeTables(Tables& t) {
  const struct {
    uint8_t byteClass;
    std::string_view piece;
    uint8_t rest;
  } pieces[] = {{kTabClass, kAfterTab, kTabRest},
                {kReturnClass, kAfterCarriageReturn, kReturnRest},
                {kReferenceClass, kReferenceLead, kReferenceRest}};
  for (const auto& stop : pieces) {
    for (size_t k = 1; k < stop.piece.size(); ++k) {
      t.rest[stop.rest + k - 1] = static_cast<uint8_t>(stop.piece[k]);
    }
  }
  for (unsigned number = 0; number < kShuffles; ++number) {
    Shuffle& shuffle = t.shuffles[number];
    unsigned n = 0;
    // A unit of more than 16 bytes is never shuffled: the block is walked.
    const auto put = [&](unsigned from) {
      if (n < 16) shuffle.index[n] = static_cast<uint8_t>(from);
      ++n;
    };
    for (unsigned i = 0, digits = number; i < kUnit; ++i, digits /= kClasses) {
      const unsigned byteClass = digits % kClasses;
      if (byteClass == kGoneClass) continue;
      put(i);
      for (const auto& stop : pieces) {
        if (stop.byteClass != byteClass) continue;
        for (size_t k = 1; k < stop.piece.size(); ++k)
          put(stop.rest + static_cast<unsigned>(k) - 1);
      }
    }
    for (unsigned k = n; k < 16; ++k) shuffle.index[k] = 0x80;
    shuffle.size = static_cast<uint8_t>(n);
  }
}
constexpr Tables kTables = [] {
  Tables t{};
  makeTables(t);
  return t;
}();

// The pieces of a tab and a carriage return as words, by the bit of their
// codes that tells them apart.
constexpr unsigned kReturnBit = 2;
static_assert(('\t' >> kReturnBit & 1) == 0 && ('\r' >> kReturnBit & 1) == 1);
constexpr uint64_t kWordOfStop[2] = {packedWord(kAfterTab), packedWord(kAfterCarriageReturn)};
constexpr uint8_t kSizeOfStop[2] = {kAfterTab.size(), kAfterCarriageReturn.size()};

// What a block's expansion takes from its masks: the bytes whose digit
// changes (a nine becomes a zero, the digit before the nines grows by one),
// the "@" of each reference, and the bytes that go (a reference's closing
// "@", a dropped leading zero, the bytes past the block's end).
struct ExpansionMasks {
  uint64_t changed;
  uint64_t references;
  uint64_t gone;
};

// The masks of a block's expansion from its references `opens`, the bytes
// it keeps and its nines and zeros; false when a reference is to the last
// record (its first digit carries), which the expansion does not take.
inline bool expansionMasks(uint64_t opens, uint64_t kept, uint64_t nines, uint64_t zeros,
                           ExpansionMasks& masks) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;
  const uint64_t firstDigits = opens << 1, lastDigits = opens << 5;
  const uint64_t digits = firstDigits | opens << 2 | opens << 3 | opens << 4 | lastDigits;
  nines &= digits;
  uint64_t run = lastDigits & nines;
  for (unsigned i = 1; i < kInlineReferenceDigits; ++i) run |= run >> 1 & nines;
  if ((run & firstDigits) != 0) return false;
  const uint64_t grows = (run >> 1 | lastDigits) & ~run & digits;
  // A leading zero that the digit after it does not carry into is dropped.
  const uint64_t padding = zeros & firstDigits & ~grows;
  masks = {grows | run, opens, opens << kClose | padding | ~kept};
  return true;
}

// The scan by blocks with the expansion: `Vector` gives the block walk's
// two operations (TextScanBlocks.h) and
//   expand(p, masks, length, out): the folio source of the block at `p`
//     with references, of which it keeps the first `length` bytes, written
//     at `out`, which moves past it; false, with `out` where it was and
//     what was written past it of no matter, when a unit of four bytes
//     would become more than 16 bytes;
//   ninesAndZeros(p): the masks of the block's nines and zeros.
template <class Vector>
TextScanned expandBlocks(const uint8_t* p, const uint8_t* stop, const uint8_t* readable, char* o) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;
  while (p < stop && static_cast<size_t>(readable - p) >= kTextScanReach) {
    const BlockMasks m = Vector::classify(p);
    auto [kept, length, opens] = spanOf(m.at, m.nul, m.digits);
    unsigned consumed = length;
    if (opens == 0) {
      // No reference: each tab and carriage return in turn, the run before
      // it copied whole and its piece written as one word.
      unsigned from = 0;
      for (uint64_t stops = m.stops & kept; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        Vector::copy(o, p + from);
        o += i - from;
        const unsigned piece = p[i] >> kReturnBit & 1;
        std::memcpy(o, &kWordOfStop[piece], 8);
        o += kSizeOfStop[piece];
        from = i + 1;
      }
      Vector::copy(o, p + from);
      o += length - from;
    } else {
      opens = referencesOf(opens);
      uint64_t nines, zeros;
      Vector::ninesAndZeros(p, nines, zeros);
      ExpansionMasks masks;
      if (!expansionMasks(opens, kept, nines, zeros, masks) ||
          !Vector::expand(p, masks, length, o)) {
        // One block walked, from where the expansion began.
        const TextScanned walked = walkBlocks<Vector>(p, p + 1, p + kTextScanReach, o);
        if (walked.ended) return walked;
        o = walked.out;
        p = walked.in;
        continue;
      }
      // A reference whose closing "@" is the first of the last six takes
      // it: the block ends after it.
      consumed += (opens << kClose & ~kept) != 0;
    }
    if (length < 64 && (m.nul >> length & 1)) return {p + length + 1, o, true};
    p += consumed;
  }
  return {p, o, false};
}

}  // namespace
}  // namespace devantrel
