/*
 * Fills decoded headers by hand, has writeParameterLines render them, and compares the whole text,
 * so a missing, extra or misplaced line fails a case. Each test starts from typical(), whose
 * values keep the optional lines silent, and then changes the fields it is about. linesOf() turns
 * the header's type code into the table entry the writer needs and collects the output in a
 * string. No record is decoded here, so a header may hold values in any combination.
 */
#include "objects/ParameterLines.h"

#include <gtest/gtest.h>

#include <functional>

#include "builder/Fixtures.h"
#include "objects/Vocabulary.h"

namespace devantrel {
namespace {

using namespace testing;

std::string linesOf(const ObjectHeader& h) {
  StringSink sink;
  TextOutput out(sink);
  // A type code that the lookup does not know writes nothing, so the result is an empty string;
  // the "unknown type" case relies on this.
  if (const ObjectType* type = lookupObjectType(h.type)) writeParameterLines(h, *type, out);
  // The sink's text is complete only after the flush, so it must come before the return.
  out.flush();
  return sink.text;
}

// A header as an object holding its defaults has it.
ObjectHeader typical(int16_t type) {
  ObjectHeader h;
  h.type = type;
  h.delay = 10;
  h.pages = 1;
  // A negative first link suppresses the LINKS line; a 0 there would be written as ln0001.
  h.links.fill(-1);
  return h;
}

TEST(ParameterLines, TheExampleList) {
  ObjectHeader h = typical(kList);
  h.y = 18;
  h.w = 160;
  h.h = 124;
  h.font = 1;
  h.tabCount = 2;
  h.tabStops[0] = 40;
  h.tabStops[1] = 90;
  h.style = kNoBorder | kNoScroll;
  // Links are stored from 0 and labelled from 1: 4 gives ln0005, 9 gives ln0010, and the -1
  // between them leaves no gap.
  h.links = {4, -1, 9, -1, -1, -1, -1, -1};
  EXPECT_EQ(linesOf(h),
            "\tX 0\n\tY 18\n\tW 160\n\tH 124\n\tFONT 1\n\tTABS 40 90 \n"
            "\tSTYLE NO_BORDER NO_SCROLL \n\tLINKS ln0005 ln0010 \n\tDEFAULT 0\n");
}

// Each rule with a value that writes it and one that leaves it out, on a
// type that carries the parameter.
TEST(ParameterLines, RulesByValue) {
  struct Case {
    const char* name;
    int16_t type;
    // Runs on a header that typical() has already filled, so it sets just what differs.
    std::function<void(ObjectHeader&)> set;
    std::string lines;
  };
  // The math cases split the cycle word: 0xC5 has bits 7 and 6 set, so both lines appear with the
  // low six bits, 5; 0xE8 leaves 0x28, which is 40; 0x3F has neither mark and writes neither line.
  const Case cases[] = {
      {"graffiti", kGraffiti, [](ObjectHeader& h) { h.x = -3; }, "\tX -3\n\tY 0\n"},
      {"empty set", kYear, [](ObjectHeader& h) { h.x = 9; }, ""},
      {"text resource type", kTres, [](ObjectHeader& h) { h.style = 1; }, ""},
      {"password: style only", kPassword,
       [](ObjectHeader& h) {
         h.style = 1;
         // RECORD is not among this type's parameters, so even a non-zero value writes no line.
         h.record = 77;
       },
       "\tSTYLE INVERTED \n"},
      {"password at defaults", kPassword, [](ObjectHeader& h) { h.record = 77; }, ""},
      {"font -1 and bfont", kPopList,
       [](ObjectHeader& h) {
         h.font = -1;
         // The lowest 8-bit value shows that the sign survives widening to 16 bits.
         h.bfont = -128;
         h.maxVal = -5;
       },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tBX 0\n\tBY 0\n\tBW 0\n\tBH 0\n\tFONT -1\n\tDEFAULT 0\n"
       "\tMAXVAL -5\n\tBFONT -128\n"},
      {"image: bx and by as SX SY", kImage,
       [](ObjectHeader& h) {
         h.bx = 5;
         h.by = 6;
         // Differs from bx and by so that the output tells which pair SX and SY came from.
         h.typeWords = {1, 2};
         h.record = -1;
       },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tSX 5\n\tSY 6\n\tRECORD -1\n"},
      {"popimage: typeWords as SX SY", kPopImage,
       [](ObjectHeader& h) {
         h.bx = 5;
         h.by = 6;
         h.typeWords = {1, 2};
       },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tBX 5\n\tBY 6\n\tBW 0\n\tBH 0\n\tSX 1\n\tSY 2\n"
       "\tBTEXT \"\"\n\tRECORD 0\n"},
      {"delay 0 and cycle", kDraw,
       [](ObjectHeader& h) {
         // Zero is not the default delay, so it is written like any other value.
         h.delay = 0;
         h.cycle = -2;
       },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tCYCLE -2\n\tDELAY 0\n"},
      {"delay above its default", kDraw, [](ObjectHeader& h) { h.delay = 20; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tDELAY 20\n"},
      {"math decimals and digits", kMath, [](ObjectHeader& h) { h.cycle = 0xC5; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tDECIMALS 5\n\tDIGITS 5\n"},
      {"math: all six value bits", kMath, [](ObjectHeader& h) { h.cycle = 0xE8; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tDECIMALS 40\n\tDIGITS 40\n"},
      {"math without flags", kMath, [](ObjectHeader& h) { h.cycle = 0x3F; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n"},
      {"every style flag, from bit 0 up", kRect, [](ObjectHeader& h) { h.style = 0x0FFFFFFF; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tSTYLE INVERTED HORIZ_RULE VERT_RULE NO_BORDER BOLD_BORDER "
       "ROUND_BORDER FILLED REGISTER ALIGN_RIGHT ALIGN_CENTER ALIGN_LEFT_START ALIGN_RIGHT_START "
       "ALIGN_CENTER_START ALIGN_LEFT_END ALIGN_RIGHT_END ALIGN_CENTER_END LOCKOUT NO_SCROLL "
       "BUTTON_SCROLL BUTTON_SELECT STROKE_FIND SQUARE_BUTTON BUTTON_SCROLL_BIT1 "
       "BUTTON_SCROLL_BIT2 BUTTON_SCROLL_BIT3 BUTTON_SELECT_BIT1 BUTTON_SELECT_BIT2 COMPRESS \n"},
      {"style bits 28-31 only", kRect, [](ObjectHeader& h) { h.style = 0xF0000000; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tSTYLE \n"},
      {"style bit 27 and pages", kRect,
       [](ObjectHeader& h) {
         h.style = 1u << 27;
         // Bits 0 and 31 are set, giving pages 1 and 32.
         h.pages = 0x80000001;
       },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tSTYLE COMPRESS \n\tPAGES 1 32 \n"},
      {"pages 0", kRect, [](ObjectHeader& h) { h.pages = 0; },
       "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tPAGES \n"},
      {"links: first negative hides all", kPopFind,
       [](ObjectHeader& h) { h.links = {-1, 0, 1, 2, 3, 4, 5, 6}; },
       "\tBX 0\n\tBY 0\n\tBW 0\n\tBH 0\n\tBTEXT \"\"\n"},
      {"links: negatives skipped", kPopFind,
       [](ObjectHeader& h) { h.links = {0, -1, 32767, -5, -1, -1, -1, 2}; },
       "\tBX 0\n\tBY 0\n\tBW 0\n\tBH 0\n\tLINKS ln0001 ln32768 ln0003 \n\tBTEXT \"\"\n"},
      {"btext unescaped and full", kRandom, [](ObjectHeader& h) { h.btext.fill('"'); },
       "\tBX 0\n\tBY 0\n\tBW 0\n\tBH 0\n\tBTEXT \"" + std::string(32, '"') + "\"\n\tDEFAULT 0\n"},
      {"unknown type", kFirstUnknownType, [](ObjectHeader& h) { h.x = 1; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectHeader h = typical(c.type);
    c.set(h);
    EXPECT_EQ(linesOf(h), c.lines);
  }
}

TEST(ParameterLines, TabsWithSignedStops) {
  ObjectHeader h = typical(kEditWindow);
  h.tabCount = 3;
  // The count alone bounds the list, so the 0 in the middle is written too.
  h.tabStops = {-5536, 0, 7};
  EXPECT_EQ(linesOf(h), "\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tTABS -5536 0 7 \n");
}

}  // namespace
}  // namespace devantrel
