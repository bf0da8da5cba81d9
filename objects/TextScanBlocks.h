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
#include "objects/TextStops.h"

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

struct Piece {
  uint64_t word;
  uint64_t size;
};

// What a stop becomes, packed as one eight-byte word of which the first
// `size` bytes are kept, indexed by its bits 2 and 3: "@" 0, tab 2,
// carriage return 3. (Index 1 stands for no stop byte.)
constexpr unsigned pieceIndex(uint8_t c) { return c >> 2 & 3; }
static_assert(pieceIndex('@') == 0 && pieceIndex('\t') == 2 && pieceIndex('\r') == 3);
constexpr Piece kLoneAtPiece = {packedWord(kLoneAt), kLoneAt.size()};
constexpr Piece kPieces[4] = {kLoneAtPiece,
                              {0, 0},
                              {packedWord(kAfterTab), kAfterTab.size()},
                              {packedWord(kAfterCarriageReturn), kAfterCarriageReturn.size()}};

inline char* putPiece(char* out, uint8_t c) {
  const Piece& piece = kPieces[pieceIndex(c)];
  std::memcpy(out, &piece.word, 8);
  return out + piece.size;
}

// What adding one to the five digits of a reference adds to its word (the
// reference's first byte on top, its last digit in byte 2) when the last
// `k` digits are nines: they become zeros and the digit before them grows
// by one; five nines become "10000", the label "@ln100000" short of its
// last "0". And the size of the label, "@ln" and its digits, before a
// leading zero is dropped.
struct AddOne {
  uint64_t sums[kInlineReferenceDigits + 1];
  uint8_t sizes[kInlineReferenceDigits + 1];
};
constexpr AddOne kAddOne = [] {
  constexpr unsigned kLastDigit = 2, kFirstDigit = kLastDigit + kInlineReferenceDigits - 1;
  AddOne add{};
  for (unsigned k = 0; k <= kInlineReferenceDigits; ++k) {
    const unsigned grows = k < kInlineReferenceDigits ? kLastDigit + k : kFirstDigit;
    uint64_t sum = uint64_t{1} << (8 * grows);
    for (unsigned byte = 0; byte < k; ++byte) sum -= uint64_t{9} << (8 * (kLastDigit + byte));
    add.sums[k] = sum;
    add.sizes[k] = static_cast<uint8_t>(k < kInlineReferenceDigits ? kReferenceLead.size() + 5
                                                                   : kReferenceToTheLast.size());
  }
  return add;
}();

// "@" and the line label of the inline reference at `at` ("@", five digits,
// "@"): the record number is the five digits plus one, made by adding one
// to the digits as they stand, and written with four digits when the first
// is a zero, as nine bytes ("@ln100000") when all are nines. Reads the byte
// after the reference too; the word holds the first eight bytes, the ninth
// is a "0", and its bytes past the label's size are of no matter.
inline Piece referenceAt(const uint8_t* at) {
  constexpr uint64_t kNines = repeatedByte('9', kInlineReferenceDigits);
  constexpr uint64_t kLead = packedWord(kReferenceLead);
  constexpr unsigned kLeadBits = 8 * kReferenceLead.size();
  static_assert(kReferenceToTheLast.size() == 9 && kReferenceToTheLast[8] == '0',
                "the word holds eight bytes, put writes the ninth as a \"0\"");
  uint64_t word;
  std::memcpy(&word, at, 8);
  // The reference's first byte on top, its last digit in byte 2.
  const uint64_t v = __builtin_bswap64(word);
  const unsigned nines = lowestBit(v >> 16 ^ kNines) >> 3;             // 0 to 5
  const uint64_t digits = __builtin_bswap64(v + kAddOne.sums[nines]);  // "@" and the new digits
  const unsigned padded = (digits >> 8 & 0xFF) == '0';
  return {kLead | (digits >> (8 + 8 * padded)) << kLeadBits, kAddOne.sizes[nines] - padded};
}

inline char* put(char* out, const Piece& piece) {
  std::memcpy(out, &piece.word, 8);
  out[8] = '0';
  return out + piece.size;
}

// The most inline references a block holds: one begins every seven bytes
// at most, and none among the block's last six.
constexpr unsigned kMostReferences = (64 - kInlineReferenceSize) / kInlineReferenceSize + 1;

// The block walk: for each block of 64 bytes, the masks of its stop bytes,
// of its "@" and of its digits; every "@" that opens an inline reference
// found at once as an "@", five digits and an "@". A block without one
// visits its stops lowest first, the run before each copied with one block
// copy and the stop written as one word. A block with references first
// makes the labels of its references alone, into a table behind the
// stops' own pieces; then every stop takes its word from that table by an
// index made by arithmetic, not by a branch on the text's bytes (which
// would be mispredicted every few stops), so that no stop waits on the one
// before and a block of references costs about what a block of prose does. An "@"
// among the block's last six bytes ends the block before it, so that the
// next block decides it; the byte after a reference's closing "@" follows
// the reference, even where that "@" could open another.
template <class Vector>
TextScanned walkBlocks(const uint8_t* p, const uint8_t* stop, const uint8_t* readable, char* o) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;  // from an "@" to its closing one
  // The stops' pieces, then the labels of a block's references.
  Piece table[4 + kMostReferences];
  for (unsigned k = 0; k < 4; ++k) table[k] = kPieces[k];
  while (p < stop && static_cast<size_t>(readable - p) >= kTextScanReach) {
    const BlockMasks m = Vector::classify(p);
    const uint64_t d = m.digits;
    const uint64_t late = m.at & ~uint64_t{0} << (64 - kClose);
    // The block ends before a late "@" or at its NUL, whichever comes first.
    const uint64_t kept = below(late) & below(m.nul);
    const unsigned length = kept == ~uint64_t{0} ? 64 : lowestBit(~kept);
    uint64_t stops = (m.tab | m.cr | m.at) & kept;
    uint64_t opens = m.at & d >> 1 & d >> 2 & d >> 3 & d >> 4 & d >> 5 & m.at >> kClose & kept;
    unsigned from = 0;
    if (opens == 0) {
      for (; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        Vector::copy(o, p + from);
        o = putPiece(o + (i - from), p[i]);
        from = i + 1;
      }
    } else {
      // The references, lowest first: the closing "@" of one opens none
      // ("@12345@67890@" is one reference and five digits), so it leaves
      // the candidates and the stops.
      uint64_t references = 0;
      unsigned count = 0;
      for (; opens != 0; ++count) {
        const uint64_t first = opens & (0 - opens);
        table[4 + count] = referenceAt(p + lowestBit(opens));
        references |= first;
        opens &= ~(first | first << kClose);
      }
      stops &= ~(references << kClose);
      unsigned next = 4;
      for (; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        const unsigned reference = references >> i & 1;
        // A reference's "@" has the piece index 0.
        // A reference's "@" has the piece index 0.
        const Piece& piece = table[pieceIndex(p[i]) + (next & (0 - reference))];
        Vector::copy(o, p + from);
        o = put(o + (i - from), piece);
        from = i + 1 + kClose * reference;
        next += reference;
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
