// The block walk that every vector path of the text scan runs, written once
// over a vector unit's two operations: the masks of a 64-byte block and a
// 64-byte copy. The units of 16 and 32 bytes on x86 and in WebAssembly
// make their masks without arrays of vectors, which g++ kept in memory
// where it did not unroll the loop over them.
//
// Included only by the files of the vector paths, each built with its own
// instruction set: so everything here has internal linkage and calls no
// function of another file's inline code at run time (nor of the standard
// library's templates, std::array's operator[] among them), lest the linker
// keep a copy built for a wider unit than the processor has. The packed
// words of TextStops.h are made when the program is compiled.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "objects/TextScan.h"
#include "objects/TextScanSpan.h"
#include "objects/TextStops.h"

namespace devantrel {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the block walk reads its words little-endian");

// Bit k of each mask stands for byte k of a block.
struct BlockMasks {
  uint64_t nul;     // NUL
  uint64_t stops;   // tab, carriage return
  uint64_t at;      // "@"
  uint64_t digits;  // "0" to "9"
};

// A piece of folio source as one eight-byte word of which the first
// `size` bytes are kept.
struct Piece {
  uint64_t word;
  uint64_t size;
};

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
    add.sizes[k] = static_cast<uint8_t>(k < kInlineReferenceDigits
                                            ? kReferenceLead.size() + kInlineReferenceDigits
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
                "the word holds eight bytes, the walk writes the ninth as a \"0\"");
  uint64_t word;
  std::memcpy(&word, at, 8);
  // The reference's first byte on top, its last digit in byte 2.
  const uint64_t v = __builtin_bswap64(word);
  const unsigned nines = lowestBit(v >> 16 ^ kNines) >> 3;             // 0 to 5
  const uint64_t digits = __builtin_bswap64(v + kAddOne.sums[nines]);  // "@" and the new digits
  const unsigned padded = (digits >> 8 & 0xFF) == '0';
  return {kLead | (digits >> (8 + 8 * padded)) << kLeadBits, kAddOne.sizes[nines] - padded};
}

// The most inline references a block holds: one begins every seven bytes
// at most, and none among the block's last six.
constexpr unsigned kMostReferences = (64 - kInlineReferenceSize) / kInlineReferenceSize + 1;

// The stops' words (the first eight bytes of what each becomes; a label's
// ninth is always a "0", written after every word), their sizes and the
// bytes each consumes, indexed by a code: a stop byte is its own code (tab,
// carriage return); the "@" of the k-th inline reference of a block has the
// code k, its label made when the block is. No stop byte is below
// kMostReferences.
constexpr unsigned kCodes = '\r' + 1;
static_assert(kMostReferences <= '\t' && '\t' < '\r');
struct StopTable {
  uint64_t words[kCodes];
  uint8_t sizes[kCodes];
  uint8_t consumed[kCodes];
};
constexpr StopTable kStopTable = [] {
  StopTable table{};
  const struct {
    char c;
    std::string_view piece;
  } pieces[] = {{'\t', kAfterTab}, {'\r', kAfterCarriageReturn}};
  for (const auto& stop : pieces) {
    const auto code = static_cast<uint8_t>(stop.c);
    table.words[code] = packedWord(stop.piece);
    table.sizes[code] = static_cast<uint8_t>(stop.piece.size());
    table.consumed[code] = 1;
  }
  for (unsigned k = 0; k < kMostReferences; ++k) table.consumed[k] = kInlineReferenceSize;
  return table;
}();

// The table that the walk looks stops up in: the table of stops, into whose
// entries below kMostReferences a block with references writes its labels
// before it reads them. One for each thread, so that no walk copies it:
// a string of a few bytes would pay more for the copy than for its text.
thread_local StopTable tStopTable = kStopTable;

// The block walk: for each block of 64 bytes, the masks of its stop bytes,
// of its "@" and of its digits; every "@" that opens an inline reference
// found at once as an "@", five digits and an "@". The stops are visited
// lowest first, the run before each copied with one block copy and the
// stop written as one word from the table of stops, its size and the bytes
// it consumes from the same, by its code: nothing is chosen by a branch on
// the text's bytes (which would be mispredicted every few stops), so that no
// stop waits on the one before. A block with references first makes the
// labels of its references alone, into the table, and a copy of the block
// in which the "@" of each has its code in place, so that a stop costs the
// same whether or not it opens a reference. An "@" among the
// block's last six bytes ends the block before it, so that the next block
// decides it; the byte after a reference's closing "@" follows the
// reference, even where that "@" could open another.
template <class Vector>
TextScanned walkBlocks(const uint8_t* p, const uint8_t* stop, const uint8_t* readable, char* o) {
  StopTable& table = tStopTable;
  alignas(64) uint8_t codes[64];
  while (p < stop && static_cast<size_t>(readable - p) >= kTextScanReach) {
    const BlockMasks m = Vector::classify(p);
    auto [kept, length, opens] = spanOf(m.at, m.nul, m.digits);
    const uint8_t* coded = p;
    if (opens != 0) {
      opens = referencesOf(opens);
      Vector::copy(reinterpret_cast<char*>(codes), p);
      coded = codes;
      uint8_t k = 0;
      for (uint64_t left = opens; left != 0; left &= left - 1, ++k) {
        const unsigned at = lowestBit(left);
        const Piece label = referenceAt(p + at);
        table.words[k] = label.word;
        table.sizes[k] = static_cast<uint8_t>(label.size);
        codes[at] = k;
      }
    }
    // An "@" that opens no reference is copied with the text around it.
    uint64_t stops = (m.stops & kept) | opens;
    unsigned from = 0;
    for (; stops != 0; stops &= stops - 1) {
      const unsigned i = lowestBit(stops);
      const uint8_t code = coded[i];
      Vector::copy(o, p + from);
      o += i - from;
      std::memcpy(o, &table.words[code], 8);
      o[8] = '0';
      o += table.sizes[code];
      from = i + table.consumed[code];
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
