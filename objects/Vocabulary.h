// The vocabulary of folio source: object types with their parameter sets,
// parameter keywords, style flag keywords and the defaults that parameter
// lines compare against. Constant data, fixed when the program is built.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace devantrel {

// Expands one parameter list three times, into the enumerators, their count and their keywords, so
// that a parameter's number is at once the index of its name and its bit in a ParamSet. A type
// code goes through lookupObjectType to its row, and holds and stringKeyword then answer from that
// row's set which parameters the type has and which keyword opens its strings. The tables are
// constants, and the assertions at the end tie their sizes and the two named type codes together
// when the program is built.
enum class Param : uint8_t {
#define DEVANTREL_PARAM(name) name,
#include "objects/Parameters.def"
};

// Each entry of the list adds one, so three entries would give 0 +1 +1 +1 = 3. The macro gets a
// different body before each inclusion, which the language permits only once the earlier
// definition is gone, so the list itself has to undefine it.
inline constexpr int kParamCount = 0
#define DEVANTREL_PARAM(name) +1
#include "objects/Parameters.def"
    ;

// Keyword of each parameter, indexed by parameter number.
inline constexpr std::array<std::string_view, kParamCount> ParameterNameTable = {
#define DEVANTREL_PARAM(name) #name,
#include "objects/Parameters.def"
};

// The index is not checked: p must be a declared enumerator, since a Param cast from kParamCount
// or more would read outside the table.
constexpr std::string_view keyword(Param p) { return ParameterNameTable[static_cast<int>(p)]; }

// A set of parameters: bit n stands for parameter number n.
using ParamSet = uint32_t;

// The bits are combined with OR, so neither the order of the parameters nor a repeated one changes
// the set.
consteval ParamSet paramSet(std::initializer_list<Param> params) {
  ParamSet set = 0;
  // Parameters numbered 0, 2 and 5 would give 1 | 4 | 32 = 37.
  for (Param p : params) set |= ParamSet{1} << static_cast<int>(p);
  return set;
}

// Brings the parameter's bit down to bit 0: with the set 37, number 2 gives 9, which is odd, so
// true; number 1 gives 18, so false.
constexpr bool holds(ParamSet set, Param p) { return (set >> static_cast<int>(p)) & 1; }

// The order in which a row names its parameters is lost in the set; a walk over the bits meets
// them in the order of Parameters.def.
struct ObjectType {
  std::string_view keyword;
  // Zero for a type without parameters, as for codes 24 to 30 and for YEAR to MINUTE.
  ParamSet params;
};

// Indexed by object type code. One row a code, aligned by hand; the rows
// are all the type codes there are.
// clang-format off
inline constexpr auto ObjectTypeTable = [] {
  using enum Param;
  return std::to_array<ObjectType>({
    {"LIST", paramSet({X, Y, W, H, FONT, TABS, STYLE, LINKS, TEXT, DEFAULT, MAXVAL, PAGES,
                       COMPRESS})},  // 0
    {"POPLIST", paramSet({X, Y, W, H, BX, BY, BW, BH, FONT, TABS, STYLE, LINKS, TEXT, DEFAULT,
                          MAXVAL, BFONT, PAGES, COMPRESS})},  // 1
    {"WINDOW", paramSet({X, Y, W, H, FONT, CYCLE, DELAY, TABS, STYLE, LINKS, TEXT, PAGES,
                         COMPRESS})},  // 2
    {"POPWINDOW", paramSet({X, Y, W, H, BX, BY, BW, BH, FONT, TABS, STYLE, LINKS, BTEXT, TEXT,
                            BFONT, PAGES, COMPRESS})},  // 3
    {"OUTLINE", paramSet({X, Y, W, H, FONT, TABS, STYLE, LINKS, TEXT, DEFAULT, MAXVAL, PAGES,
                          COMPRESS})},  // 4
    {"CHECKMARK", paramSet({X, Y, W, H, FONT, STYLE, LINKS, TEXT, DEFAULT, PAGES, COMPRESS})},  // 5
    {"GOTO", paramSet({BX, BY, BW, BH, STYLE, LINKS, BTEXT, TARGET, BFONT, PAGES})},  // 6
    {"LABEL", paramSet({X, Y, FONT, STYLE, TEXT, PAGES, COMPRESS})},                  // 7
    {"IMAGE", paramSet({X, Y, W, H, SX, SY, CYCLE, DELAY, STYLE, LINKS, RECORD, DATABASE,
                        PAGES})},                             // 8
    {"RECT", paramSet({X, Y, W, H, STYLE, PAGES})},           // 9
    {"TXRES", paramSet({TEXT, COMPRESS})},                    // 10
    {"PASSWORD", paramSet({STYLE, TEXT, KEY})},               // 11
    {"TRES", paramSet({TEXT, COMPRESS})},                     // 12
    {"POPEDIT", paramSet({X, Y, W, H, BX, BY, BW, BH, FONT, STYLE, LINKS, BTEXT, TEXT, BFONT,
                          PAGES, COMPRESS})},  // 13
    {"POPIMAGE", paramSet({X, Y, W, H, BX, BY, BW, BH, SX, SY, CYCLE, DELAY, STYLE, LINKS, BTEXT,
                           RECORD, DATABASE, BFONT, PAGES})},  // 14
    {"CHECKLIST", paramSet({X, Y, W, H, FONT, TABS, STYLE, LINKS, TEXT, DEFAULT, MAXVAL, PAGES,
                            COMPRESS})},  // 15
    {"EDITWINDOW", paramSet({X, Y, W, H, FONT, TABS, STYLE, LINKS, TEXT, PAGES, COMPRESS})},  // 16
    {"GRAFFITI", paramSet({X, Y})},  // 17
    {"POPMERGE", paramSet({X, Y, W, H, BX, BY, BW, BH, FONT, TABS, STYLE, LINKS, BTEXT, TEXT,
                           BFONT, PAGES, COMPRESS})},  // 18
    {"PRINTMERGE", paramSet({BX, BY, BW, BH, STYLE, LINKS, BTEXT, TEXT, BFONT, PAGES,
                             COMPRESS})},  // 19
    {"MATH", paramSet({X, Y, W, H, FONT, STYLE, LINKS, TEXT, DECIMALS, DIGITS, PAGES,
                       COMPRESS})},                                                     // 20
    {"SETPAGE", paramSet({BX, BY, BW, BH, STYLE, LINKS, BTEXT, TARGET, BFONT, PAGES})},  // 21
    {"POPOUTLINE", paramSet({X, Y, W, H, BX, BY, BW, BH, FONT, TABS, STYLE, LINKS, BTEXT, TEXT,
                             DEFAULT, MAXVAL, BFONT, PAGES, COMPRESS})},  // 22
    {"TABLE", paramSet({X, Y, W, H, FONT, TABS, STYLE, LINKS, TEXT, DEFAULT, MAXVAL, PAGES,
                        COMPRESS})},  // 23
    {"$$UNUSED1$$", 0},               // 24
    {"$$UNUSED2$$", 0},               // 25
    {"$$UNUSED3$$", 0},               // 26
    {"$$UNUSED4$$", 0},               // 27
    {"$$UNUSED5$$", 0},               // 28
    {"$$UNUSED6$$", 0},               // 29
    {"$$UNUSED7$$", 0},               // 30
    {"POPTABLE", paramSet({X, Y, W, H, BX, BY, BW, BH, FONT, TABS, STYLE, LINKS, TEXT, DEFAULT,
                           MAXVAL, BFONT, PAGES, COMPRESS})},                                // 31
    {"RANDOM", paramSet({BX, BY, BW, BH, BTEXT, DEFAULT, MAXVAL, BFONT, PAGES})},            // 32
    {"YEAR", 0},                                                                            // 33
    {"MONTH", 0},                                                                           // 34
    {"DAY", 0},                                                                             // 35
    {"HOUR", 0},                                                                            // 36
    {"MINUTE", 0},                                                                          // 37
    {"INPUT", paramSet({BX, BY, BW, BH, STYLE, LINKS, BTEXT, TARGET, BFONT, PAGES})},        // 38
    {"DRAW", paramSet({X, Y, W, H, CYCLE, DELAY, STYLE, LINKS, TEXT, PAGES, COMPRESS})},     // 39
    {"POPDRAW", paramSet({X, Y, W, H, BX, BY, BW, BH, STYLE, LINKS, BTEXT, TEXT, BFONT, PAGES,
                          COMPRESS})},                                                      // 40
    {"POPFIND", paramSet({BX, BY, BW, BH, STYLE, LINKS, BTEXT, TARGET, BFONT, PAGES})},      // 41
  });
}();
// clang-format on

// Object types have the codes 0 to kObjectTypeCount - 1.
inline constexpr int kObjectTypeCount = static_cast<int>(ObjectTypeTable.size());

inline constexpr int16_t kPasswordType = 11;
inline constexpr int16_t kPopImageType = 14;

// The one way from a type code to its row: nullptr for a code without one.
constexpr const ObjectType* lookupObjectType(int16_t code) {
  return code >= 0 && code < kObjectTypeCount ? &ObjectTypeTable[code] : nullptr;
}

// Keyword of each style flag, indexed by bit number; bits 28 to 31 have none.
// Four bits a row, aligned by hand.
// clang-format off
inline constexpr std::array<std::string_view, 28> StyleFlagNames = {
    "INVERTED",           "HORIZ_RULE",         "VERT_RULE",          "NO_BORDER",
    "BOLD_BORDER",        "ROUND_BORDER",       "FILLED",             "REGISTER",
    "ALIGN_RIGHT",        "ALIGN_CENTER",       "ALIGN_LEFT_START",   "ALIGN_RIGHT_START",
    "ALIGN_CENTER_START", "ALIGN_LEFT_END",     "ALIGN_RIGHT_END",    "ALIGN_CENTER_END",
    "LOCKOUT",            "NO_SCROLL",          "BUTTON_SCROLL",      "BUTTON_SELECT",
    "STROKE_FIND",        "SQUARE_BUTTON",      "BUTTON_SCROLL_BIT1", "BUTTON_SCROLL_BIT2",
    "BUTTON_SCROLL_BIT3", "BUTTON_SELECT_BIT1", "BUTTON_SELECT_BIT2", "COMPRESS",
};
// clang-format on

// The keyword that opens each of an object's strings: DATABASE when its set
// holds DATABASE, else TARGET when it holds TARGET, else TEXT.
constexpr Param stringKeyword(ParamSet set) {
  using enum Param;
  // DATABASE is found in IMAGE and POPIMAGE, TARGET in GOTO, SETPAGE, INPUT and POPFIND, and no
  // row has both. TEXT is also the answer for a set without any of the three, such as GRAFFITI's,
  // so it does not prove that the type takes TEXT.
  return holds(set, DATABASE) ? DATABASE : holds(set, TARGET) ? TARGET : TEXT;
}

static_assert(kParamCount == 29);
static_assert(StyleFlagNames.size() == 28);
static_assert([] {
  for (const ObjectType& t : ObjectTypeTable)
    if (t.params >> kParamCount) return false;
  return true;
}());
static_assert(ObjectTypeTable[kPasswordType].keyword == "PASSWORD");
static_assert(ObjectTypeTable[kPopImageType].keyword == "POPIMAGE");

}  // namespace devantrel
