#include "objects/ParameterLines.h"

#include <array>
#include <bit>
#include <string_view>

#include "objects/DefaultObject.h"
#include "objects/LineLabel.h"
#include "objects/Vocabulary.h"

namespace devantrel {
namespace {

// Room for the longest parameter line: TABS with 64 stops of up to six
// characters ("-32768") and a space each, or STYLE with every keyword.
constexpr size_t kLineRoom = 1024;
static_assert(kLineRoom >= 16 + kMaxTabStops * 7);
// Beyond a line's text, a padded block may write 32 bytes more.
static_assert(kLineRoom >= 32 + 16 + [] {
  size_t length = 0;
  for (std::string_view name : StyleFlagNames) length += name.size() + 1;
  return length;
}());

// Text held in a fixed block of bytes, so that it is copied whole with no
// call and no loop: the first `size` bytes are the text.
template <size_t N>
struct Padded {
  std::array<char, N> bytes{};
  size_t size = 0;
};

template <size_t N>
constexpr Padded<N> padded(std::string_view a, std::string_view b, std::string_view c) {
  Padded<N> text;
  for (std::string_view part : {a, b, c}) {
    for (char ch : part) text.bytes[text.size++] = ch;
  }
  if (text.size > N) throw "too long for its block";
  return text;
}

// The opening of every parameter line: a tab, the keyword and a space.
constexpr auto kLineHeads = [] {
  std::array<Padded<16>, kParamCount> heads{};
  for (size_t i = 0; i < heads.size(); ++i) heads[i] = padded<16>("\t", ParameterNameTable[i], " ");
  return heads;
}();

// A STYLE item: the flag's keyword and a space.
constexpr auto kStyleItems = [] {
  std::array<Padded<32>, StyleFlagNames.size()> items{};
  for (size_t i = 0; i < items.size(); ++i) items[i] = padded<32>("", StyleFlagNames[i], " ");
  return items;
}();

template <size_t N>
void put(LineWriter& out, const Padded<N>& text) {
  out.putBlock(text.bytes, text.size);
}

// Line shapes. Every line opens with a tab and the parameter's keyword; list
// lines write each item followed by one space.
void putLineHead(LineWriter& out, Param p) { put(out, kLineHeads[static_cast<size_t>(p)]); }

// Inline, as most parameter lines are value lines (BM_WriteParameterLines).
[[gnu::always_inline]] inline void valueLine(LineWriter& out, Param p, int16_t value) {
  putLineHead(out, p);
  out.putDecimal(value);
  out.put('\n');
}

void numberItem(LineWriter& out, int64_t value) {
  out.putDecimal(value);
  out.put(' ');
}

void quotedLine(LineWriter& out, Param p, std::span<const uint8_t> text) {
  out.put('\t');
  out.put(keyword(p));
  out.put(" \"");
  out.put(text);
  out.put("\"\n");
}

// BTEXT ends at its first NUL; a field without one is written whole.
std::span<const uint8_t> btextOf(const ObjectHeader& h) {
  size_t length = 0;
  while (length < h.btext.size() && h.btext[length] != 0) ++length;
  return {h.btext.data(), length};
}

void writeParameter(const ObjectHeader& h, Param p, LineWriter& out) {
  const ObjectHeader& d = DefaultObject;
  bool popImage = h.type == kPopImageType;
  switch (p) {
    case Param::X: return valueLine(out, p, h.x);
    case Param::Y: return valueLine(out, p, h.y);
    case Param::W: return valueLine(out, p, h.w);
    case Param::H: return valueLine(out, p, h.h);
    case Param::BX: return valueLine(out, p, h.bx);
    case Param::BY: return valueLine(out, p, h.by);
    case Param::BW: return valueLine(out, p, h.bw);
    case Param::BH: return valueLine(out, p, h.bh);
    case Param::SX: return valueLine(out, p, popImage ? h.typeWords[0] : h.bx);
    case Param::SY: return valueLine(out, p, popImage ? h.typeWords[1] : h.by);
    case Param::FONT:
      if (h.font != d.font) valueLine(out, p, h.font);
      return;
    case Param::CYCLE:
      if (h.cycle != d.cycle) valueLine(out, p, h.cycle);
      return;
    case Param::DELAY:
      if (h.delay != d.delay) valueLine(out, p, h.delay);
      return;
    case Param::TABS:
      if (h.tabCount != d.tabCount) {
        putLineHead(out, p);
        for (int i = 0; i < h.tabCount; ++i) numberItem(out, h.tabStops[i]);
        out.put('\n');
      }
      return;
    case Param::STYLE:
      if (h.style != d.style) {
        putLineHead(out, p);
        // Set bits from the lowest up; bits without a keyword give no item.
        constexpr uint32_t kNamed = (uint32_t{1} << StyleFlagNames.size()) - 1;
        for (uint32_t bits = h.style & kNamed; bits != 0; bits &= bits - 1) {
          put(out, kStyleItems[static_cast<size_t>(std::countr_zero(bits))]);
        }
        out.put('\n');
      }
      return;
    case Param::LINKS:
      // A first link that is negative means the object has no links at all.
      if (h.links[0] >= 0) {
        putLineHead(out, p);
        for (int16_t link : h.links) {
          if (link >= 0) {
            putLineLabel(out, int64_t{link} + 1);
            out.put(' ');
          }
        }
        out.put('\n');
      }
      return;
    case Param::BTEXT: return quotedLine(out, p, btextOf(h));
    case Param::RECORD: return valueLine(out, p, h.record);
    case Param::DEFAULT: return valueLine(out, p, h.defaultValue);
    case Param::MAXVAL:
      if (h.maxVal != d.maxVal) valueLine(out, p, h.maxVal);
      return;
    case Param::BFONT:
      if (h.bfont != d.bfont) valueLine(out, p, h.bfont);
      return;
    // DECIMALS and DIGITS share the cycle word: bit 7 and bit 6 mark them,
    // the low six bits hold the value of both.
    case Param::DECIMALS:
      if (h.cycle & 0x80) valueLine(out, p, static_cast<int16_t>(h.cycle & 0x3F));
      return;
    case Param::DIGITS:
      if (h.cycle & 0x40) valueLine(out, p, static_cast<int16_t>(h.cycle & 0x3F));
      return;
    case Param::PAGES:
      if (h.pages != d.pages) {
        putLineHead(out, p);
        for (uint32_t bits = h.pages; bits != 0; bits &= bits - 1) {
          numberItem(out, std::countr_zero(bits) + 1);
        }
        out.put('\n');
      }
      return;
    // These label the object's strings or are never written.
    case Param::TEXT:
    case Param::DATABASE:
    case Param::KEY:
    case Param::TARGET:
    case Param::COMPRESS: return;
  }
}

// The parameters of a set, counted by halving: std::popcount is a call
// into the compiler's library on processors without a count instruction
// (BM_WriteParameterLines).
size_t parameterCount(ParamSet set) {
  uint32_t n = set - (set >> 1 & 0x55555555);
  n = (n & 0x33333333) + (n >> 2 & 0x33333333);
  n = (n + (n >> 4)) & 0x0F0F0F0F;
  return (n * 0x01010101) >> 24;
}

}  // namespace

void writeParameterLines(const ObjectHeader& header, const ObjectType& type, TextOutput& output) {
  // Room for every line of the set, asked for once; the parameters from the
  // lowest number up.
  LineWriter lines(output, kLineRoom * parameterCount(type.params));
  for (ParamSet rest = type.params; rest != 0; rest &= rest - 1) {
    writeParameter(header, static_cast<Param>(std::countr_zero(rest)), lines);
  }
}

}  // namespace devantrel
