#include "objects/ParameterLines.h"

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "objects/DefaultObject.h"
#include "objects/LineLabel.h"
#include "objects/ParameterHead.h"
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

// A STYLE item: the flag's keyword and a space.
constexpr auto kStyleItems = [] {
  std::array<Padded<32>, StyleFlagNames.size()> items{};
  for (size_t i = 0; i < items.size(); ++i) items[i] = padded<32>("", StyleFlagNames[i], " ");
  return items;
}();

// A PAGES item: the page's number, 1 to 32, and a space.
constexpr auto kPageItems = [] {
  std::array<Padded<4>, 32> items{};
  for (size_t i = 0; i < items.size(); ++i) {
    size_t page = i + 1;
    Padded<4>& item = items[i];
    if (page >= 10) item.bytes[item.size++] = static_cast<char>('0' + page / 10);
    item.bytes[item.size++] = static_cast<char>('0' + page % 10);
    item.bytes[item.size++] = ' ';
  }
  return items;
}();

// Line shapes. Every line opens with a tab and the parameter's keyword; list
// lines write each item followed by one space.
void putLineHead(LineWriter& out, Param p) { out.put(parameterHead(p)); }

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
  putLineHead(out, p);
  out.put('"');
  out.put(text);
  out.put("\"\n");
}

// BTEXT ends at its first NUL; a field without one is written whole.
std::span<const uint8_t> btextOf(const ObjectHeader& h) {
  size_t length = 0;
  while (length < h.btext.size() && h.btext[length] != 0) ++length;
  return {h.btext.data(), length};
}

// How one parameter line of an object type is written, decided once for
// the type: most are a value line of a 16- or 8-bit field, left out where
// the field holds the type's default; the rest have lines of their own.
enum class LineKind : uint8_t {
  kValue,      // int16_t at `offset`, unless it equals `skip`
  kByteValue,  // int8_t at `offset`, unless it equals `skip`
  kTabs,
  kStyle,
  kLinks,
  kBtext,
  kDecimals,
  kDigits,
  kPages,
};

struct LineRule {
  LineKind kind;
  Param param;
  uint16_t offset;  // of the field in ObjectHeader, for the value kinds
  int32_t skip;     // the value that writes no line; out of range for none
};

constexpr int32_t kNeverSkip = INT32_MIN;

// The rule of parameter `p` for an object of type code `type`; `written`
// false for the parameters that label the object's strings or are never
// written.
constexpr LineRule ruleOf(Param p, int type, bool& written) {
  const ObjectHeader& d = DefaultObject;
  bool popImage = type == kPopImageType;
  written = true;
  auto value = [&](size_t offset, int32_t skip = kNeverSkip) {
    return LineRule{LineKind::kValue, p, static_cast<uint16_t>(offset), skip};
  };
  auto byteValue = [&](size_t offset, int32_t skip) {
    return LineRule{LineKind::kByteValue, p, static_cast<uint16_t>(offset), skip};
  };
  auto own = [&](LineKind kind) { return LineRule{kind, p, 0, kNeverSkip}; };
  switch (p) {
    case Param::X: return value(offsetof(ObjectHeader, x));
    case Param::Y: return value(offsetof(ObjectHeader, y));
    case Param::W: return value(offsetof(ObjectHeader, w));
    case Param::H: return value(offsetof(ObjectHeader, h));
    case Param::BX: return value(offsetof(ObjectHeader, bx));
    case Param::BY: return value(offsetof(ObjectHeader, by));
    case Param::BW: return value(offsetof(ObjectHeader, bw));
    case Param::BH: return value(offsetof(ObjectHeader, bh));
    case Param::SX:
      return value(popImage ? offsetof(ObjectHeader, typeWords) : offsetof(ObjectHeader, bx));
    case Param::SY:
      return value(popImage ? offsetof(ObjectHeader, typeWords) + sizeof(int16_t)
                            : offsetof(ObjectHeader, by));
    case Param::FONT: return byteValue(offsetof(ObjectHeader, font), d.font);
    case Param::CYCLE: return value(offsetof(ObjectHeader, cycle), d.cycle);
    case Param::DELAY: return value(offsetof(ObjectHeader, delay), d.delay);
    case Param::TABS: return own(LineKind::kTabs);
    case Param::STYLE: return own(LineKind::kStyle);
    case Param::LINKS: return own(LineKind::kLinks);
    case Param::BTEXT: return own(LineKind::kBtext);
    case Param::RECORD: return value(offsetof(ObjectHeader, record));
    case Param::DEFAULT: return value(offsetof(ObjectHeader, defaultValue));
    case Param::MAXVAL: return value(offsetof(ObjectHeader, maxVal), d.maxVal);
    case Param::BFONT: return byteValue(offsetof(ObjectHeader, bfont), d.bfont);
    case Param::DECIMALS: return own(LineKind::kDecimals);
    case Param::DIGITS: return own(LineKind::kDigits);
    case Param::PAGES: return own(LineKind::kPages);
    case Param::TEXT:
    case Param::DATABASE:
    case Param::KEY:
    case Param::TARGET:
    case Param::COMPRESS: break;
  }
  written = false;
  return {};
}

// The rules of one object type, in parameter number order.
struct TypeLines {
  std::array<LineRule, kParamCount> rules{};
  size_t count = 0;
};

constexpr auto kTypeLines = [] {
  std::array<TypeLines, kObjectTypeCount> types{};
  for (int t = 0; t < kObjectTypeCount; ++t) {
    for (int p = 0; p < static_cast<int>(kParamCount); ++p) {
      bool written = false;
      LineRule rule = ruleOf(static_cast<Param>(p), t, written);
      if (written && holds(ObjectTypeTable[static_cast<size_t>(t)].params, static_cast<Param>(p))) {
        types[static_cast<size_t>(t)].rules[types[static_cast<size_t>(t)].count++] = rule;
      }
    }
  }
  return types;
}();

// The lines that are not value lines.
void writeOwnLine(const ObjectHeader& h, const LineRule& rule, LineWriter& out) {
  const ObjectHeader& d = DefaultObject;
  Param p = rule.param;
  switch (rule.kind) {
    case LineKind::kValue:
    case LineKind::kByteValue: return;  // written by the caller
    case LineKind::kTabs:
      if (h.tabCount != d.tabCount) {
        putLineHead(out, p);
        for (int i = 0; i < h.tabCount; ++i) numberItem(out, h.tabStops[i]);
        out.put('\n');
      }
      return;
    case LineKind::kStyle:
      if (h.style != d.style) {
        putLineHead(out, p);
        // Set bits from the lowest up; bits without a keyword give no item.
        constexpr uint32_t kNamed = (uint32_t{1} << StyleFlagNames.size()) - 1;
        for (uint32_t bits = h.style & kNamed; bits != 0; bits &= bits - 1) {
          out.put(kStyleItems[static_cast<size_t>(std::countr_zero(bits))]);
        }
        out.put('\n');
      }
      return;
    case LineKind::kLinks:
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
    case LineKind::kBtext: return quotedLine(out, p, btextOf(h));
    // DECIMALS and DIGITS share the cycle word: bit 7 and bit 6 mark them,
    // the low six bits hold the value of both.
    case LineKind::kDecimals:
      if (h.cycle & 0x80) valueLine(out, p, static_cast<int16_t>(h.cycle & 0x3F));
      return;
    case LineKind::kDigits:
      if (h.cycle & 0x40) valueLine(out, p, static_cast<int16_t>(h.cycle & 0x3F));
      return;
    case LineKind::kPages:
      if (h.pages != d.pages) {
        putLineHead(out, p);
        for (uint32_t bits = h.pages; bits != 0; bits &= bits - 1) {
          out.put(kPageItems[static_cast<size_t>(std::countr_zero(bits))]);
        }
        out.put('\n');
      }
      return;
  }
}

}  // namespace

void writeParameterLines(const ObjectHeader& header, const ObjectType& type, TextOutput& output) {
  const TypeLines& lines = kTypeLines[static_cast<size_t>(&type - ObjectTypeTable.data())];
  // Room for every line of the type, asked for once.
  LineWriter out(output, kLineRoom * lines.count);
  const char* fields = reinterpret_cast<const char*>(&header);
  for (size_t i = 0; i < lines.count; ++i) {
    const LineRule& rule = lines.rules[i];
    if (rule.kind == LineKind::kValue) {
      int16_t value;
      std::memcpy(&value, fields + rule.offset, sizeof value);
      if (value != rule.skip) valueLine(out, rule.param, value);
    } else if (rule.kind == LineKind::kByteValue) {
      int8_t value;
      std::memcpy(&value, fields + rule.offset, sizeof value);
      if (value != rule.skip) valueLine(out, rule.param, value);
    } else {
      writeOwnLine(header, rule, out);
    }
  }
}

}  // namespace devantrel
