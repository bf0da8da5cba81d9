/*
 * Pins the object type table row by row: for each type code from 0 up, what lookupObjectType
 * returns must carry the keyword and the parameter set written out here by hand. The expected sets
 * are plain text, so keywordsOf first turns a ParamSet into the same form, words in parameter
 * number order with one space between. Those words come from ParameterNameTable, so renaming or
 * renumbering a parameter can break rows here too.
 */
#include "objects/Vocabulary.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace devantrel {
namespace {

// The parameters of a set by keyword, in parameter number order.
std::string keywordsOf(ParamSet set) {
  // Stays empty for an empty set, which is what the rows with "" expect.
  std::string words;
  for (int n = 0; n < kParamCount; ++n) {
    if (!holds(set, static_cast<Param>(n))) continue;
    // The space goes before each word but the first, so none trails: X, Y and FONT give "X Y
    // FONT".
    if (!words.empty()) words += ' ';
    words += ParameterNameTable[static_cast<size_t>(n)];
  }
  return words;
}

// Every type code with its keyword and the parameters its objects carry.
TEST(Vocabulary, EachTypeKeywordWithItsParameterSet) {
  // The array's size is kObjectTypeCount, so a row too many does not compile, while a missing row
  // is filled with an empty keyword and empty params and fails against any type that has a
  // keyword.
  struct Case {
    std::string_view keyword;
    std::string params;
  };
  // Indexed by type code. One row a code, aligned by hand.
  // clang-format off
  const std::array<Case, kObjectTypeCount> cases = {{
      {"LIST", "X Y W H FONT TABS STYLE LINKS TEXT DEFAULT MAXVAL PAGES COMPRESS"},  // 0
      {"POPLIST", "X Y W H BX BY BW BH FONT TABS STYLE LINKS TEXT DEFAULT MAXVAL BFONT PAGES COMPRESS"},  // 1
      {"WINDOW", "X Y W H FONT CYCLE DELAY TABS STYLE LINKS TEXT PAGES COMPRESS"},  // 2
      {"POPWINDOW", "X Y W H BX BY BW BH FONT TABS STYLE LINKS BTEXT TEXT BFONT PAGES COMPRESS"},  // 3
      {"OUTLINE", "X Y W H FONT TABS STYLE LINKS TEXT DEFAULT MAXVAL PAGES COMPRESS"},  // 4
      {"CHECKMARK", "X Y W H FONT STYLE LINKS TEXT DEFAULT PAGES COMPRESS"},  // 5
      {"GOTO", "BX BY BW BH STYLE LINKS BTEXT TARGET BFONT PAGES"},  // 6
      {"LABEL", "X Y FONT STYLE TEXT PAGES COMPRESS"},  // 7
      {"IMAGE", "X Y W H SX SY CYCLE DELAY STYLE LINKS RECORD DATABASE PAGES"},  // 8
      {"RECT", "X Y W H STYLE PAGES"},  // 9
      {"TXRES", "TEXT COMPRESS"},  // 10
      {"PASSWORD", "STYLE TEXT KEY"},  // 11
      {"TRES", "TEXT COMPRESS"},  // 12
      {"POPEDIT", "X Y W H BX BY BW BH FONT STYLE LINKS BTEXT TEXT BFONT PAGES COMPRESS"},  // 13
      {"POPIMAGE", "X Y W H BX BY BW BH SX SY CYCLE DELAY STYLE LINKS BTEXT RECORD DATABASE BFONT PAGES"},  // 14
      {"CHECKLIST", "X Y W H FONT TABS STYLE LINKS TEXT DEFAULT MAXVAL PAGES COMPRESS"},  // 15
      {"EDITWINDOW", "X Y W H FONT TABS STYLE LINKS TEXT PAGES COMPRESS"},  // 16
      {"GRAFFITI", "X Y"},  // 17
      {"POPMERGE", "X Y W H BX BY BW BH FONT TABS STYLE LINKS BTEXT TEXT BFONT PAGES COMPRESS"},  // 18
      {"PRINTMERGE", "BX BY BW BH STYLE LINKS BTEXT TEXT BFONT PAGES COMPRESS"},  // 19
      {"MATH", "X Y W H FONT STYLE LINKS TEXT DECIMALS DIGITS PAGES COMPRESS"},  // 20
      {"SETPAGE", "BX BY BW BH STYLE LINKS BTEXT TARGET BFONT PAGES"},  // 21
      {"POPOUTLINE", "X Y W H BX BY BW BH FONT TABS STYLE LINKS BTEXT TEXT DEFAULT MAXVAL BFONT PAGES COMPRESS"},  // 22
      {"TABLE", "X Y W H FONT TABS STYLE LINKS TEXT DEFAULT MAXVAL PAGES COMPRESS"},  // 23
      {"$$UNUSED1$$", ""},  // 24
      {"$$UNUSED2$$", ""},  // 25
      {"$$UNUSED3$$", ""},  // 26
      {"$$UNUSED4$$", ""},  // 27
      {"$$UNUSED5$$", ""},  // 28
      {"$$UNUSED6$$", ""},  // 29
      {"$$UNUSED7$$", ""},  // 30
      {"POPTABLE", "X Y W H BX BY BW BH FONT TABS STYLE LINKS TEXT DEFAULT MAXVAL BFONT PAGES COMPRESS"},  // 31
      {"RANDOM", "BX BY BW BH BTEXT DEFAULT MAXVAL BFONT PAGES"},  // 32
      {"YEAR", ""},  // 33
      {"MONTH", ""},  // 34
      {"DAY", ""},  // 35
      {"HOUR", ""},  // 36
      {"MINUTE", ""},  // 37
      {"INPUT", "BX BY BW BH STYLE LINKS BTEXT TARGET BFONT PAGES"},  // 38
      {"DRAW", "X Y W H CYCLE DELAY STYLE LINKS TEXT PAGES COMPRESS"},  // 39
      {"POPDRAW", "X Y W H BX BY BW BH STYLE LINKS BTEXT TEXT BFONT PAGES COMPRESS"},  // 40
      {"POPFIND", "BX BY BW BH STYLE LINKS BTEXT TARGET BFONT PAGES"},  // 41
  }};
  // clang-format on
  for (size_t code = 0; code < cases.size(); ++code) {
    // Every row is checked by the same source lines, so the code is added to a failure's message
    // to tell which row it was.
    SCOPED_TRACE(code);
    const ObjectType* type = lookupObjectType(static_cast<int16_t>(code));
    // Ends the test at the first code without a type, since the lines below dereference the
    // pointer; the two EXPECTs let the loop go on, so one run shows every row that differs.
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->keyword, cases[code].keyword);
    EXPECT_EQ(keywordsOf(type->params), cases[code].params);
  }
}

}  // namespace
}  // namespace devantrel
