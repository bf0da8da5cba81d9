// The example documents of examples/: the sample, a small field guide with a
// welcome window, lists, buttons, an image, a checklist and a text resource;
// and the locked example, a short diary behind a password.
#include <utility>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"

namespace devantrel::testing {

namespace {

ObjectSpec button(std::string label, int target, int16_t x, int16_t y, uint32_t pages) {
  ObjectSpec b;
  b.type = kGoto;
  b.bx = x;
  b.by = y;
  b.bw = 50;
  b.bh = 14;
  b.btext = std::move(label);
  b.style = kRoundBorder;
  b.pages = pages;
  b.strings = {referenceTo(target)};
  return b;
}

// A borderless window over the whole screen below the title, holding `text`,
// shown at once.
ObjectSpec screenWindow(std::string text) {
  ObjectSpec w;
  w.type = kWindow;
  w.y = 16;
  w.w = 160;
  w.h = 120;
  w.font = 1;
  w.delay = 0;
  w.style = kNoBorder;
  w.strings = {std::move(text)};
  return w;
}

}  // namespace

Bytes sampleDocument() {
  DocumentBuilder doc("Birds of the Marsh");

  doc.addObject(screenWindow(  // 0
      "Welcome to the marsh.\rThis guide lists the birds you may meet, "
      "where to look for them and when. See " +
      inlineReferenceTo(1) + " for the contents."));

  ObjectSpec contents;  // 1
  contents.type = kList;
  contents.y = 18;
  contents.w = 160;
  contents.h = 124;
  contents.font = 1;
  setTabStops(contents, {40, 90});
  contents.style = kNoBorder | kNoScroll;
  contents.links = {4, -1, 9, -1, -1, -1, -1, -1};
  contents.strings = {"Herons\t12\tSpring", "Rails\t20\tSummer", "Warblers\t31\tAll year"};
  doc.addObject(contents);

  ObjectSpec sightings;  // 2: more than eight tab stops, on page 2
  sightings.type = kList;
  sightings.y = 18;
  sightings.w = 160;
  sightings.h = 100;
  setTabStops(sightings, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100});
  sightings.maxVal = 3;
  sightings.pages = 0b10;
  sightings.strings = {"Jan\tFeb\tMar\tApr\tMay\tJun\tJul\tAug\tSep\tOct"};
  doc.addObject(sightings);

  doc.addObject(button("Next", 4, 100, 140, 0b1));  // 3

  ObjectSpec checklist;  // 4
  checklist.type = kCheckList;
  checklist.y = 18;
  checklist.w = 160;
  checklist.h = 110;
  setTabStops(checklist, {24});
  checklist.defaultValue = 1;
  checklist.style = kButtonSelect;
  checklist.pages = 0b10;
  checklist.strings = {"Grey heron", "Water rail", "Reed warbler \"singing\""};
  doc.addObject(checklist);

  ObjectSpec picture;  // 5: shows record 6 of the picture database
  picture.type = kImage;
  picture.x = 40;
  picture.y = 30;
  picture.w = 80;
  picture.h = 60;
  picture.bx = 2;
  picture.by = 3;
  picture.record = 6;
  picture.pages = 0b10;
  picture.strings = {"MarshPictures"};
  doc.addObject(picture);

  doc.add(imageRecord(16, 16));  // 6

  doc.addTextResource("Notes kept in the field.\rBack to the start: " + inlineReferenceTo(0) +
                      ".\tTab\tseparated.");  // 7

  ObjectSpec caption;  // 8: on pages 2 and 3
  caption.type = kLabel;
  caption.x = 4;
  caption.y = 146;
  caption.font = 2;
  caption.pages = 0b110;
  caption.strings = {"Marsh field guide, 2nd edition"};
  doc.addObject(caption);

  doc.addObject(button("Home", 0, 4, 140, 0b100));  // 9

  ObjectSpec help;  // 10: a pop-up window behind a button
  help.type = kPopWindow;
  help.x = 10;
  help.y = 20;
  help.w = 140;
  help.h = 100;
  help.bx = 110;
  help.by = 2;
  help.bw = 46;
  help.bh = 12;
  help.bfont = 1;
  help.btext = "Help";
  help.pages = 0b111;
  help.strings = {"Tap a bird to see its page.\rTap Home to come back."};
  doc.addObject(help);

  ObjectSpec count;  // 11
  count.type = kMath;
  count.x = 120;
  count.y = 146;
  count.w = 36;
  count.h = 12;
  count.cycle = 0x80 | 2;
  count.pages = 0b100;
  count.strings = {"!@3"};
  doc.addObject(count);

  return doc.build();
}

Bytes lockedSampleDocument(uint16_t (*hash)(std::string_view line)) {
  DocumentBuilder doc("Marsh Diary");

  // 0: shown before the password is asked for
  doc.addObject(screenWindow("A diary of the marsh.\rThe rest opens with its password."));

  doc.addObject(lockedBy(hash, kLockedSamplePassword, {"Diary"}));  // 1

  ObjectSpec days;  // 2
  days.type = kList;
  days.y = 18;
  days.w = 160;
  days.h = 100;
  setTabStops(days, {50});
  days.style = kNoBorder;
  days.strings = {"12 May\tTwo herons at dawn", "3 June\tA water rail, heard only"};
  doc.addObject(days);

  doc.addTextResource("Kept dry in the hide.\rSee " + inlineReferenceTo(2) +
                      " for the days.");  // 3

  return doc.build();
}

}  // namespace devantrel::testing
