// The text scan's block expansion with AVX-512 VBMI and VBMI2: a block of 64
// bytes with inline references becomes its folio source in the same few
// dozen instructions however many stops it holds. Every byte of the block
// gets a code (a plain byte, a tab, a carriage return, the "@" of an inline
// reference, the first digit of a reference to the last record) and a
// first byte: itself, a reference's digit with one added by mask
// arithmetic over the block's digits, or nothing where the byte goes (a
// reference's closing "@", the leading zero of its number, the bytes after
// the block's end). Then five slots a byte, 320 in five vectors, are filled
// from the first bytes and a table of the pieces' other bytes by code
// (vpermb, vpermi2b), the empty ones compressed out (vpcompressb), and
// each vector stored whole: the stops choose nothing by a branch, so their
// number costs nothing. A block without references, where stops are few
// (prose, short strings) or only tabs and carriage returns, is walked stop
// by stop as the other paths walk it, which costs less there.
//
// Like the block walks (TextScanBlocks.h), built with its own instruction
// set: everything here has internal linkage and calls no function of
// another file's inline code at run time.
#include <immintrin.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "objects/TextScanPaths.h"
#include "objects/TextScanSpan.h"
#include "objects/TextStops.h"

namespace devantrel {
namespace {

static_assert(std::endian::native == std::endian::little);

// The slots a byte of the block may fill: a carriage return's five bytes
// are the longest piece a single byte becomes.
constexpr unsigned kSlots = 5;
static_assert(kAfterCarriageReturn.size() == kSlots && kAfterTab.size() <= kSlots);
constexpr unsigned kVectors = kSlots;  // 64 bytes times five slots, 64 slots a vector

// The codes of a block's bytes, times eight: the row of the table of pieces
// from which a byte's slots after its first are taken.
enum : uint8_t {
  kPlainCode = 0,       // a byte that stays one byte (or none, when its first is empty)
  kTabCode = 8,         // a tab
  kReturnCode = 16,     // a carriage return
  kReferenceCode = 24,  // the "@" of an inline reference: "@ln"
  kCarryCode = 32,      // the first digit of "@99999@": "10", the label "@ln100000"
};

// The table of pieces, 64 bytes: row code/8, column k, the slot k of a byte
// with that code for k from 1 on; the first slot is the byte's first byte.
// A slot holding zero is empty: no byte of the folio source is a NUL.
struct Tables {
  alignas(64) uint8_t pieces[64];
  // Per vector, slot by slot: the table index of a first slot (the byte's
  // place in the block, below 64: the first bytes' vector), or 64 plus the
  // slot's column (the table of pieces, the byte's code added).
  alignas(64) uint8_t slotIndex[kVectors][64];
  // All ones where the slot is not its byte's first (the code is added).
  alignas(64) uint8_t takesCode[kVectors][64];
  // The byte of the block whose slot it is.
  alignas(64) uint8_t byteOf[kVectors][64];
};
constexpr Tables kTables = [] {
  Tables t{};
  const auto put = [&t](uint8_t code, std::string_view piece, size_t from) {
    for (size_t k = 1; k < kSlots && from + k - 1 < piece.size(); ++k) {
      t.pieces[code + k] = static_cast<uint8_t>(piece[from + k - 1]);
    }
  };
  put(kTabCode, kAfterTab, 1);
  put(kReturnCode, kAfterCarriageReturn, 1);
  put(kReferenceCode, kReferenceLead, 1);
  // "@ln" and then "10": the carried digit's second byte.
  put(kCarryCode, kReferenceToTheLast.substr(0, kReferenceLead.size() + 2),
      kReferenceLead.size() + 1);
  for (unsigned v = 0; v < kVectors; ++v) {
    for (unsigned s = 0; s < 64; ++s) {
      const unsigned slot = 64 * v + s, byte = slot / kSlots, k = slot % kSlots;
      t.byteOf[v][s] = static_cast<uint8_t>(byte);
      t.slotIndex[v][s] = static_cast<uint8_t>(k == 0 ? byte : 64 + k);
      t.takesCode[v][s] = k == 0 ? 0 : 0xFF;
    }
  }
  return t;
}();
static_assert(kReferenceToTheLast.substr(0, 5) == "@ln10");

// The pieces of a tab and a carriage return as words, by the bit of their
// codes that tells them apart.
constexpr unsigned kReturnBit = 2;
static_assert(('\t' >> kReturnBit & 1) == 0 && ('\r' >> kReturnBit & 1) == 1);
constexpr uint64_t kWordOfStop[2] = {packedWord(kAfterTab), packedWord(kAfterCarriageReturn)};
constexpr uint8_t kSizeOfStop[2] = {kAfterTab.size(), kAfterCarriageReturn.size()};

// The first bytes of the pieces that are not the byte itself.
constexpr char kTabFirst = kAfterTab[0], kReturnFirst = kAfterCarriageReturn[0],
               kCarriedFirst = kReferenceToTheLast[kReferenceLead.size()];

inline __m512i vectorOf(const uint8_t (&bytes)[64]) { return _mm512_load_si512(bytes); }

// The folio source of a block with inline references, from its bytes `v`,
// the "@" of each reference, its tabs and carriage returns and the bytes it
// keeps, the first `length`: every byte's slots filled and the empty ones
// compressed out, written at `o`; returns the end of what it wrote. Kept
// out of the block loop, so that the loop does not hold (nor load, on
// every call of the scan) the tables of the slots.
[[gnu::noinline]] char* expand(__m512i v, uint64_t opens, uint64_t tabs, uint64_t returns,
                               uint64_t kept, unsigned length, char* o) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;
  const uint64_t closes = opens << kClose;
  // One added to each reference's five digits: the nines at its end
  // become zeros, the digit before them grows by one; five nines carry
  // into the first, which becomes "10".
  const uint64_t firstDigits = opens << 1, lastDigits = opens << 5;
  const uint64_t digits = firstDigits | opens << 2 | opens << 3 | opens << 4 | lastDigits;
  const uint64_t nines = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('9')) & digits;
  uint64_t run = lastDigits & nines;
  for (unsigned i = 1; i < kInlineReferenceDigits; ++i) run |= run >> 1 & nines;
  const uint64_t grows = (run >> 1 | lastDigits) & ~run & digits;
  const uint64_t carries = run & firstDigits;
  __m512i first = _mm512_mask_add_epi8(v, grows, v, _mm512_set1_epi8(1));
  first = _mm512_mask_mov_epi8(first, run, _mm512_set1_epi8('0'));
  // A leading zero is dropped: labels have four digits at least.
  const uint64_t padding =
      _mm512_cmpeq_epi8_mask(first, _mm512_set1_epi8('0')) & firstDigits & ~carries;
  first = _mm512_mask_mov_epi8(first, tabs, _mm512_set1_epi8(kTabFirst));
  first = _mm512_mask_mov_epi8(first, returns, _mm512_set1_epi8(kReturnFirst));
  first = _mm512_mask_mov_epi8(first, carries, _mm512_set1_epi8(kCarriedFirst));
  first = _mm512_maskz_mov_epi8(kept & ~closes & ~padding, first);
  __m512i codes = _mm512_maskz_mov_epi8(tabs & kept, _mm512_set1_epi8(kTabCode));
  codes = _mm512_mask_mov_epi8(codes, returns & kept, _mm512_set1_epi8(kReturnCode));
  codes = _mm512_mask_mov_epi8(codes, opens, _mm512_set1_epi8(kReferenceCode));
  codes = _mm512_mask_mov_epi8(codes, carries, _mm512_set1_epi8(kCarryCode));

  // The vectors whose slots the block's bytes fill.
  const unsigned used = (kSlots * length + 63) / 64;
  for (unsigned k = 0; k < used; ++k) {
    const __m512i code =
        _mm512_maskz_permutexvar_epi8(~__mmask64{0}, vectorOf(kTables.byteOf[k]), codes);
    // (code & takesCode) | slotIndex
    const __m512i index = _mm512_ternarylogic_epi32(code, vectorOf(kTables.takesCode[k]),
                                                    vectorOf(kTables.slotIndex[k]), 0xEA);
    const __m512i slots = _mm512_permutex2var_epi8(first, index, vectorOf(kTables.pieces));
    const __mmask64 full = _mm512_test_epi8_mask(slots, slots);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(full, slots));
    o += __builtin_popcountll(full);
  }
  return o;
}

}  // namespace

TextScanned scanTextAvx512Vbmi2(const uint8_t* p, const uint8_t* stop, const uint8_t* readable,
                                bool, char* o) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;  // from an "@" to its closing one
  while (p < stop && static_cast<size_t>(readable - p) >= kTextScanReach) {
    const __m512i v = _mm512_loadu_si512(p);
    const uint64_t nul = _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
    const uint64_t tabs = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t'));
    const uint64_t returns = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    const uint64_t at = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(kReferenceMark));
    const uint64_t d =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
    auto [kept, length, opens] = spanOf(at, nul, d);
    unsigned consumed = length;
    if (opens == 0) {
      // No reference: each tab and carriage return in turn, the run before
      // it copied whole and its piece written as one word. Costs less than
      // the expansion where stops are few, and no more where they are many.
      unsigned from = 0;
      for (uint64_t stops = (tabs | returns) & kept; stops != 0; stops &= stops - 1) {
        const unsigned i = static_cast<unsigned>(__builtin_ctzll(stops));
        _mm512_storeu_si512(o, _mm512_loadu_si512(p + from));
        o += i - from;
        // A tab and a carriage return told apart by one bit of their codes.
        const unsigned piece = p[i] >> kReturnBit & 1;
        std::memcpy(o, &kWordOfStop[piece], 8);
        o += kSizeOfStop[piece];
        from = i + 1;
      }
      _mm512_storeu_si512(o, _mm512_loadu_si512(p + from));
      o += length - from;
    } else {
      opens = referencesOf(opens);
      // A reference whose closing "@" is the first of the last six takes
      // it: the block ends after it.
      consumed += (opens << kClose & ~kept) != 0;
      o = expand(v, opens, tabs & kept, returns & kept, kept, length, o);
    }
    if (length < 64 && (nul >> length & 1)) return {p + length + 1, o, true};
    p += consumed;
  }
  return {p, o, false};
}

}  // namespace devantrel
