// The text scan with AVX2: a block as two 32-byte vectors. A block with
// inline references is expanded with byte shuffles, whatever the number of
// its stops: each byte gets a class (plain, gone, tab, carriage return, the
// "@" of a reference) and a first byte (itself, a reference's digit with
// one added by mask arithmetic over the block's digits, the first byte of a
// stop's piece); each unit of four bytes is then one shuffle, looked up by
// its four classes, of its first bytes and the pieces' other bytes, stored
// whole, the output going on by the shuffle's size. A block without
// references is walked stop by stop, which costs less there; so is one of
// the rare blocks the expansion does not take (a unit of more than 16
// bytes, a reference to the last record).
#include <immintrin.h>

#include "objects/TextScanBlocks.h"
#include "objects/TextScanPaths.h"

namespace devantrel {
namespace {

struct Avx2 {
  static uint64_t bits(__m256i v, int k) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))} << (32 * k);
  }
  static BlockMasks classify(const uint8_t* p) {
    const __m256i zero = _mm256_setzero_si256(), tab = _mm256_set1_epi8('\t'),
                  cr = _mm256_set1_epi8('\r'), at = _mm256_set1_epi8('@'),
                  digit0 = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    BlockMasks m{};
    for (int k = 0; k < 2; ++k) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
      const __m256i ats = _mm256_cmpeq_epi8(v, at);
      const __m256i offset = _mm256_sub_epi8(v, digit0);
      m.nul |= bits(_mm256_cmpeq_epi8(v, zero), k);
      m.stops |= bits(_mm256_or_si256(_mm256_cmpeq_epi8(v, tab), _mm256_cmpeq_epi8(v, cr)), k);
      m.at |= bits(ats, k);
      m.digits |= bits(_mm256_cmpeq_epi8(_mm256_min_epu8(offset, nine), offset), k);
    }
    return m;
  }
  static void copy(char* out, const uint8_t* from) {
    for (int k = 0; k < 2; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * k)));
    }
  }
};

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
constexpr Tables kTables = [] {
  Tables t{};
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
  return t;
}();

// All ones in each byte of the block whose bit is set in `bits`, half by half.
struct Spread {
  __m256i all;
  explicit Spread(uint64_t bits) : all(_mm256_set1_epi64x(static_cast<int64_t>(bits))) {}
  __m256i half(int h) const {
    const __m256i index = h == 0 ? _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                                    2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3)
                                 : _mm256_setr_epi8(4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5,
                                                    6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7);
    const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201));
    return _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(all, index), bit), bit);
  }
};

// The pieces of a tab and a carriage return as words, by the bit of their
// codes that tells them apart.
constexpr unsigned kReturnBit = 2;
static_assert(('\t' >> kReturnBit & 1) == 0 && ('\r' >> kReturnBit & 1) == 1);
constexpr uint64_t kWordOfStop[2] = {packedWord(kAfterTab), packedWord(kAfterCarriageReturn)};
constexpr uint8_t kSizeOfStop[2] = {kAfterTab.size(), kAfterCarriageReturn.size()};

// The folio source of a block with inline references `opens`, of which it
// keeps the first `length` bytes (`kept`), written at `out`, which moves
// past it; false, with `out` where it was and what was written past it of
// no matter, when a unit of four bytes would become more than 16 bytes or
// a reference is to the last record (its first digit carries).
inline bool expand(const uint8_t* p, uint64_t opens, uint64_t kept, unsigned length, char*& out) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;
  const uint64_t closes = opens << kClose;
  const uint64_t firstDigits = opens << 1, lastDigits = opens << 5;
  const uint64_t refDigits = firstDigits | opens << 2 | opens << 3 | opens << 4 | lastDigits;
  uint64_t nines = 0, zeros = 0;
  __m256i v[2];
  for (int h = 0; h < 2; ++h) {
    v[h] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * h));
    nines |= uint64_t{static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('9'))))}
             << (32 * h);
    zeros |= uint64_t{static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('0'))))}
             << (32 * h);
  }
  nines &= refDigits;
  uint64_t run = lastDigits & nines;
  for (unsigned i = 1; i < kInlineReferenceDigits; ++i) run |= run >> 1 & nines;
  if ((run & firstDigits) != 0) return false;
  const uint64_t grows = (run >> 1 | lastDigits) & ~run & refDigits;
  // A leading zero that the digit after it does not carry into is dropped.
  const uint64_t padding = zeros & firstDigits & ~grows;
  const Spread changed(grows | run), ref(opens), gone(closes | padding | ~kept);
  const __m128i rest = _mm_load_si128(reinterpret_cast<const __m128i*>(kTables.rest));
  const int halves = length > 32 ? 2 : 1;
  alignas(32) uint32_t offsets[16];
  __m256i first[2];
  int over = 0;
  for (int h = 0; h < halves; ++h) {
    const __m256i tabs = _mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('\t'));
    const __m256i returns = _mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('\r'));
    const __m256i r = ref.half(h);
    // One added to the digits: a nine becomes a zero, the digit before
    // the nines grows by one.
    const __m256i add = _mm256_and_si256(
        changed.half(h), _mm256_blendv_epi8(_mm256_set1_epi8(1), _mm256_set1_epi8(-9),
                                            _mm256_cmpeq_epi8(v[h], _mm256_set1_epi8('9'))));
    // A tab's and a carriage return's pieces begin alike.
    static_assert(kAfterTab[0] == kAfterCarriageReturn[0]);
    first[h] = _mm256_blendv_epi8(_mm256_add_epi8(v[h], add), _mm256_set1_epi8(kAfterTab[0]),
                                  _mm256_or_si256(tabs, returns));
    __m256i classes =
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(tabs, _mm256_set1_epi8(kTabClass)),
                                        _mm256_and_si256(returns, _mm256_set1_epi8(kReturnClass))),
                        _mm256_and_si256(r, _mm256_set1_epi8(kReferenceClass)));
    classes = _mm256_blendv_epi8(classes, _mm256_set1_epi8(kGoneClass), gone.half(h));
    // The sizes of the units, to find one of more than 16 bytes: by
    // class, 1, none, a tab's piece, a carriage return's, "@ln".
    static_assert(kPlainClass == 0 && kGoneClass == 1 && kTabClass == 2 && kReturnClass == 3 &&
                  kReferenceClass == 4 && kAfterTab.size() == 3 &&
                  kAfterCarriageReturn.size() == 5 && kReferenceLead.size() == 3);
    const __m256i sizes =
        _mm256_shuffle_epi8(_mm256_setr_epi8(1, 0, 3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                             3, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
                            classes);
    const __m256i unitSizes =
        _mm256_madd_epi16(_mm256_maddubs_epi16(sizes, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
    over |= _mm256_movemask_epi8(_mm256_cmpgt_epi32(unitSizes, _mm256_set1_epi32(16)));
    // The place of each unit's shuffle in the table: 32 times its number,
    // c0 + 5 c1 + 25 c2 + 125 c3, made as 16 (2 c0 + 10 c1) + 400 (2 c2 +
    // 10 c3) by two multiply-adds.
    static_assert(kClasses == 5 && sizeof(Shuffle) == 32);
    const __m256i offset = _mm256_madd_epi16(
        _mm256_maddubs_epi16(
            classes, _mm256_setr_epi8(2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10,
                                      2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10, 2, 10)),
        _mm256_set1_epi32(16 | 400 << 16));
    _mm256_store_si256(reinterpret_cast<__m256i*>(offsets + 8 * h), offset);
  }
  if (over != 0) return false;
  const char* shuffles = reinterpret_cast<const char*>(kTables.shuffles);
  char* o = out;
  for (int h = 0; h < halves; ++h) {
    for (int l = 0; l < 2; ++l) {
      const __m128i f =
          l == 0 ? _mm256_castsi256_si128(first[h]) : _mm256_extracti128_si256(first[h], 1);
      const uint32_t* unitOffsets = offsets + 8 * h + 4 * l;
      // A unit's source vector: its four first bytes, then the pieces'
      // other bytes.
      const auto unit = [&](__m128i source, uint32_t at) {
        const Shuffle& shuffle = *reinterpret_cast<const Shuffle*>(shuffles + at);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(o),
            _mm_shuffle_epi8(_mm_blend_epi32(rest, source, 1),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(shuffle.index))));
        o += shuffle.size;
      };
      unit(f, unitOffsets[0]);
      unit(_mm_srli_si128(f, 4), unitOffsets[1]);
      unit(_mm_srli_si128(f, 8), unitOffsets[2]);
      unit(_mm_srli_si128(f, 12), unitOffsets[3]);
    }
  }
  out = o;
  return true;
}

}  // namespace

TextScanned scanTextAvx2(const uint8_t* in, const uint8_t* stop, const uint8_t* readable, bool,
                         char* out) {
  constexpr unsigned kClose = kInlineReferenceSize - 1;
  const uint8_t* p = in;
  char* o = out;
  while (p < stop && static_cast<size_t>(readable - p) >= kTextScanReach) {
    const BlockMasks m = Avx2::classify(p);
    const uint64_t d = m.digits;
    const uint64_t late = m.at & ~uint64_t{0} << (64 - kClose);
    const uint64_t kept = below(late) & below(m.nul);
    const unsigned length = kept == ~uint64_t{0} ? 64 : lowestBit(~kept);
    const uint64_t two = d & d >> 1, four = two & two >> 2, five = four & d >> 4;
    // The block ends before its first "@" among its last six bytes or at
    // its NUL, whichever comes first: the next block decides the "@". Five
    // digits from each byte on, from the runs of two and of four: a
    // reference lies whole in the block, and begins in its kept bytes.
    uint64_t opens = m.at & five >> 1 & m.at >> kClose & kept;
    unsigned consumed = length;
    if (opens == 0) {
      // No reference: each tab and carriage return in turn, the run before
      // it copied whole and its piece written as one word.
      unsigned from = 0;
      for (uint64_t stops = m.stops & kept; stops != 0; stops &= stops - 1) {
        const unsigned i = lowestBit(stops);
        Avx2::copy(o, p + from);
        o += i - from;
        const unsigned piece = p[i] >> kReturnBit & 1;
        std::memcpy(o, &kWordOfStop[piece], 8);
        o += kSizeOfStop[piece];
        from = i + 1;
      }
      Avx2::copy(o, p + from);
      o += length - from;
    } else {
      // The closing "@" of a reference opens none ("@12345@67890@" is one
      // reference and five digits): where one candidate closes on another,
      // the references are taken lowest first.
      if ((opens & opens << kClose) != 0) {
        uint64_t candidates = opens;
        opens = 0;
        while (candidates != 0) {
          const uint64_t first = candidates & (0 - candidates);
          opens |= first;
          candidates &= ~(first | first << kClose);
        }
      }
      if (!expand(p, opens, kept, length, o)) {
        // One block walked, from where the expansion began.
        const TextScanned walked = walkBlocks<Avx2>(p, p + 1, p + kTextScanReach, o);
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

}  // namespace devantrel
