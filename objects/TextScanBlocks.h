// The block walk that every vector path of the text scan runs, written once
// over a vector unit's two operations: the masks of a 64-byte block and a
// 64-byte copy. Included only by the files of the vector paths, each built
// with its own instruction set: so everything here has internal linkage and
// calls no function of another file's inline code (nor of the standard
// library's templates, std::array's operator[] among them), lest the linker
// keep a copy built for a wider unit than the processor has.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "objects/TextScan.h"

namespace devantrel {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the block walk reads its words little-endian");

// Bit k of each mask stands for byte k of a block.
struct BlockMasks {
  uint64_t nul;     // NUL
  uint64_t tab;     // tab
  uint64_t cr;      // carriage return
  uint64_t at;      // "@"
  uint64_t digits;  // "0" to "9"
};

inline unsigned lowestBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// The bits below the lowest set bit of `bits`; all of them when none is set.
inline uint64_t below(uint64_t bits) { return bits != 0 ? (bits & (0 - bits)) - 1 : ~uint64_t{0}; }

// What a tab, a carriage return and an "@" that opens no reference become,
// each as one eight-byte word of which the first few bytes are kept.
constexpr uint64_t kAfterTab = 0x222022;      // "\" \""
constexpr uint64_t kAfterCr = 0x220909'0A22;  // "\"\n\t\t\""
constexpr uint64_t kLoneAt = '@';
constexpr uint64_t kHundredThousand = 0x30303030'316E6C40;  // "@ln10000", and one more "0"

constexpr uint64_t kPieces[4] = {kLoneAt, 0, kAfterTab, kAfterCr};
constexpr uint8_t kPieceSizes[4] = {1, 0, 3, 5};

// The stop `c`, a tab, a carriage return or an "@" that opens no reference,
// from tables indexed by its bits 2 and 3 ("@" 0, tab 2, carriage return 3).
inline char* putPiece(char* out, uint8_t c) {
  const unsigned which = c >> 2 & 3;
  std::memcpy(out, &kPieces[which], 8);
  return out + kPieceSizes[which];
}

struct Piece {
  uint64_t word;
  uint64_t size;
};

// The stop `c`, a tab, a carriage return or an "@" that opens no
// reference, from the tables.
inline Piece pieceOf(uint8_t c) {
  const unsigned which = c >> 2 & 3;
  return {kPieces[which], kPieceSizes[which]};
}

// `a` when `pick` is 0, `b` when it is 1, by arithmetic: the compilers keep
// a choice written as a condition a branch, and a branch on the text's
// bytes is mispredicted every few stops.
inline uint64_t choose(uint64_t pick, uint64_t a, uint64_t b) { return a ^ ((a ^ b) & (0 - pick)); }

// What adding one to the five digits of a reference adds to its word (the
// reference's first byte on top, its last digit in byte 2) when the last
// `k` digits are nines: they become zeros and the digit before them grows
// by one. For five nines the sum is not used.
struct AddOne {
  uint64_t sums[6];
};
constexpr AddOne kAddOne = [] {
  AddOne add{};
  for (unsigned k = 0; k < 6; ++k) {
    uint64_t lowest = uint64_t{1} << (16 + 8 * k), nines = 0;
    for (unsigned byte = 0; byte < k; ++byte) nines |= uint64_t{9} << (16 + 8 * byte);
    add.sums[k] = lowest - nines;
  }
  return add;
}();

// "@" and the line label of the inline reference at `at` ("@", five digits,
// "@"): the record number is the five digits plus one, made by adding one
// to the digits as they stand, and written with four digits when the first
// is a zero, as nine bytes ("@ln100000") when all are nines. Reads the byte
// after the reference too; the word holds the first eight bytes, the ninth
// is a "0".
inline Piece referenceAt(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, 8);
  // The reference's first byte on top, its last digit in byte 2.
  const uint64_t v = __builtin_bswap64(word);
  const unsigned nines = lowestBit(v >> 16 ^ 0x39393939'39) >> 3;      // 0 to 5
  const uint64_t digits = __builtin_bswap64(v + kAddOne.sums[nines]);  // "@" and the new digits
  const uint64_t padded = (digits >> 8 & 0xFF) == '0';
  const uint64_t allNines = nines == 5;
  const uint64_t lead = 0x6E6C40;  // "@ln"
  const uint64_t five = lead | (digits >> 8 & 0xFF'FFFFFFFF) << 24;
  const uint64_t four = lead | (digits >> 16 & 0xFFFFFFFF) << 24;
  return {choose(allNines, choose(padded, five, four), kHundredThousand),
          8 - padded + allNines * (1 + padded)};
}

inline char* put(char* out, const Piece& piece) {
  std::memcpy(out, &piece.word, 8);
  out[8] = '0';
  return out + piece.size;
}

// The block walk: for each block of 64 bytes, the masks of its stop bytes,
// of its "@" and of its digits; every inline reference found at once as an
// "@", five digits and an "@"; then the stops visited lowest first, the run
// before each copied with one block copy and the stop written as one word
// chosen without a branch, so that no stop waits on the one before. An "@"
// among the block's last six bytes ends the block before it, so that the
// next block decides it; the byte after a reference's closing "@" follows
// the reference, even where that "@" could open another.
template <class Vector>
TextScanned walkBlocks(const uint8_t* p, const uint8_t* stop, const uint8_t* readable, char* o) {
  while (p < stop && static_cast<size_t>(readable - p) >= kTextScanReach) {
    const BlockMasks m = Vector::classify(p);
    const uint64_t d = m.digits;
    const uint64_t starts = m.at & d >> 1 & d >> 2 & d >> 3 & d >> 4 & d >> 5 & m.at >> 6;
    const uint64_t late = m.at & ~uint64_t{0} << 58;
    // The block ends before a late "@" or at its NUL, whichever comes first.
    const uint64_t kept = below(late) & below(m.nul);
    const unsigned length = kept == ~uint64_t{0} ? 64 : lowestBit(~kept);
    uint64_t stops = (m.tab | m.cr | m.at) & kept;
    unsigned from = 0;
    if ((starts & kept) == 0) {
      for (; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        Vector::copy(o, p + from);
        o = putPiece(o + (i - from), p[i]);
        from = i + 1;
      }
    } else if ((starts & starts >> 6) == 0) {
      // No reference's closing "@" opens another: those "@" are no stops.
      stops &= ~(starts << 6);
      for (; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        const uint64_t reference = (starts & stops & (0 - stops)) != 0;
        const Piece piece = pieceOf(p[i]), label = referenceAt(p + i);
        Vector::copy(o, p + from);
        o = put(o + (i - from), {choose(reference, piece.word, label.word),
                                 choose(reference, piece.size, label.size)});
        from = i + 1 + 6 * static_cast<unsigned>(reference);
      }
    } else {
      // Chained references, "@12345@67890@": the second "@" closes the
      // first and opens nothing, so each reference decides the stop six
      // bytes on.
      for (; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        Vector::copy(o, p + from);
        o += i - from;
        if (starts >> i & 1) {
          o = put(o, referenceAt(p + i));
          from = i + 7;
          stops &= ~(uint64_t{1} << (i + 6));
        } else {
          o = putPiece(o, p[i]);
          from = i + 1;
        }
      }
    }
    if (from < length) {
      Vector::copy(o, p + from);
      o += length - from;
      from = length;
    }
    if (length < 64 && (m.nul >> length & 1)) return {p + length + 1, o, true};
    p += from;
  }
  return {p, o, false};
}

}  // namespace
}  // namespace devantrel
