/*
 * Makes pseudo-random text and object specs for benchmark documents. The text makers append words,
 * separators and "@" tokens until the size asked for is reached, then cut to it exactly, even
 * inside a word or a reference. A mixed object fills its strings with such text, and a lean object
 * is a mixed one with many fields overwritten. Everything is drawn from the caller's Random, so
 * adding, dropping or moving one draw changes all that follows for the same seed.
 */
#include "builder/Content.h"

#include <array>
#include <string_view>
#include <vector>

namespace devantrel::bench {
namespace {

// Lower-case letters only, so a tab, carriage return or "@" in the text comes from a separator or
// a token, never from a word.
constexpr std::array<std::string_view, 32> kWords = {
    "heron",  "marsh",   "reed", "the",    "of",     "and",     "wading", "bird",
    "grey",   "long",    "neck", "slowly", "water",  "shallow", "fish",   "a",
    "spring", "morning", "mist", "over",   "still",  "pond",    "egret",  "white",
    "feeds",  "at",      "dusk", "in",     "summer", "nest",    "colony", "tall"};

void appendWord(Random& random, std::string& out) { out += kWords[random.below(kWords.size())]; }

// Separators between words: mostly spaces, some tabs, a carriage return at
// the end of a line, now and then a sentence end.
void appendSeparator(Random& random, std::string& out) {
  // Of the 100 rolls, 8 give a tab, 6 a full stop and carriage return, 3 a comma and space, and 83
  // a space.
  uint32_t roll = random.below(100);
  if (roll < 8) {
    out += '\t';
  } else if (roll < 14) {
    out += ".\r";
  } else if (roll < 17) {
    out += ", ";
  } else {
    out += ' ';
  }
}

void appendDigits(Random& random, std::string& out, int count) {
  for (int i = 0; i < count; ++i) out += static_cast<char>('0' + random.below(10));
}

}  // namespace

std::string prose(Random& random, size_t size) {
  std::string out;
  // The last round may pass `size`: begun at size - 1, a 7-letter word and a 2-byte separator end
  // at size + 8. The spare 16 bytes hold that without a second allocation.
  out.reserve(size + 16);
  while (out.size() < size) {
    appendWord(random, out);
    appendSeparator(random, out);
  }
  out.resize(size);
  return out;
}

std::string referenceText(Random& random, size_t size) {
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    switch (random.below(10)) {
      case 0:
      case 1:
      case 2:  // an inline reference
        out += '@';
        appendDigits(random, out, 5);
        out += '@';
        break;
      case 3:  // four digits only
        out += '@';
        appendDigits(random, out, 4);
        out += '@';
        break;
      case 4:  // five digits and some other byte
        out += '@';
        appendDigits(random, out, 5);
        out += 'x';
        break;
      case 5:  // a reference after a stray "@"
        out += "@@";
        appendDigits(random, out, 5);
        out += '@';
        break;
      case 6: out += "mail@"; break;
      default: appendWord(random, out); break;
    }
    appendSeparator(random, out);
  }
  out.resize(size);
  return out;
}

testing::ObjectSpec mixedObject(Random& random, int n, int recordCount) {
  // Every type code with a non-empty parameter set but PASSWORD.
  static constexpr std::array<int16_t, 28> kTypes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                     10, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                     21, 22, 23, 31, 32, 38, 39, 40};
  testing::ObjectSpec s;
  // The type goes by n, not by chance: 28 objects in a row cover the table, and n = 28 starts
  // again at type 0.
  s.type = kTypes[static_cast<size_t>(n) % kTypes.size()];
  auto word = [&](uint32_t bound) { return static_cast<int16_t>(random.below(bound)); };
  s.x = word(160);
  s.y = word(160);
  s.w = static_cast<int16_t>(20 + word(140));
  s.h = static_cast<int16_t>(10 + word(150));
  s.bx = word(160);
  s.by = word(160);
  s.bw = static_cast<int16_t>(20 + word(60));
  s.bh = 14;
  s.font = static_cast<int8_t>(1 + random.below(6));
  s.bfont = static_cast<int8_t>(1 + random.below(6));
  s.delay = word(50);
  // 0xC0 has its low four bits clear, so type 20 gets 192 plus 0 to 9; the others get 0 to 4.
  s.cycle = s.type == 20 ? static_cast<int16_t>(0xC0 | random.below(10)) : word(5);
  s.style = static_cast<uint32_t>(random.next()) & 0x0FFFFFFF;
  s.pages = static_cast<uint32_t>(random.next()) | 2;
  s.record = word(1000);
  s.defaultValue = word(10);
  s.maxVal = static_cast<int16_t>(1 + word(99));
  s.btext = "Go on";
  for (size_t i = 0; i < s.links.size(); ++i) {
    // The bound is drawn anew for each link: link 0 is always set, link 4 in about half the cases
    // (a draw of 4 to 7), and a -1 may stand between set ones.
    s.links[i] = i < 1 + random.below(8) ? static_cast<int16_t>(random.below(recordCount)) : -1;
  }
  // Tab stops: up to eight are stored inline, more as the list after maxVal.
  std::vector<int16_t> stops;
  int count = 3 + static_cast<int>(random.below(10));
  // Each stop lies 8 to 37 past the one before, so the list rises strictly.
  for (int i = 0, at = 0; i < count; ++i) stops.push_back(static_cast<int16_t>(at += 8 + word(30)));
  if (s.type == 14) {
    s.tabCount = 0;  // a POPIMAGE keeps SX and SY in the words at offset 44
    s.words[0] = word(160);
    s.words[1] = word(160);
  } else {
    testing::setTabStops(s, stops);
  }
  int strings = 1 + static_cast<int>(random.below(3));
  for (int i = 0; i < strings; ++i) {
    if (random.below(3) == 0) {
      s.strings.push_back(testing::referenceTo(static_cast<int>(random.below(recordCount))));
    } else {
      std::string text = prose(random, 8 + random.below(40));
      text += testing::inlineReferenceTo(static_cast<int>(random.below(recordCount)));
      s.strings.push_back(text);
    }
  }
  return s;
}

namespace {

// One token of the dense shapes, chosen by a roll from 0 to 99 against
// cumulative bounds.
void appendDenseWord(Random& random, std::string& out) {
  appendWord(random, out);
  out += ' ';
}

}  // namespace

std::string denseProse(Random& random, size_t size) {
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    // The words average 4.375 letters, so 100 tokens make about 66 * 5.375 + 34 = 389 bytes with
    // 34 stops, one in 11 or so.
    uint32_t roll = random.below(100);
    if (roll < 66) {
      appendDenseWord(random, out);
    } else if (roll < 96) {
      out += '\t';
    } else {
      out += '\r';
    }
  }
  out.resize(size);
  return out;
}

std::string denseReferenceText(Random& random, size_t size) {
  // None of these has five digits between two "@".
  static constexpr std::array<std::string_view, 4> kNearMisses = {"@123@", "@@", "@0000x", "@"};
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    uint32_t roll = random.below(100);
    if (roll < 66) {
      appendDenseWord(random, out);
    } else if (roll < 81) {
      out += '@';
      appendDigits(random, out, 5);
      out += '@';
    } else if (roll < 88) {
      out += kNearMisses[random.below(kNearMisses.size())];
    } else if (roll < 96) {
      out += '\t';
    } else {
      out += '\r';
    }
  }
  out.resize(size);
  return out;
}

testing::ObjectSpec leanObject(Random& random, int n, int recordCount) {
  testing::ObjectSpec s = mixedObject(random, n, recordCount);
  // Defaults where a parameter line is left out for them.
  s.font = 0;
  s.bfont = 0;
  s.delay = 10;
  // Type 20 keeps the 192 to 201 that mixedObject gave it.
  if (s.type != 20) s.cycle = 0;
  s.maxVal = 0;
  s.pages = 1;
  s.btext.clear();
  s.style = 0;
  for (uint32_t i = 0, flags = 4 + random.below(5); i < flags; ++i) {
    // Made 4 to 8 times over bits 0 to 27; a bit drawn twice counts once, so fewer flags may end
    // up set.
    s.style |= uint32_t{1} << random.below(28);
  }
  // The number of links is drawn once, 2 to 5, so the set ones come first without gaps.
  for (size_t i = 0, linked = 2 + random.below(4); i < s.links.size(); ++i) {
    s.links[i] = i < linked ? static_cast<int16_t>(random.below(recordCount)) : -1;
  }
  // Type 14 keeps the tabCount of 0 and the two words from mixedObject. The others get 2 to 5
  // stops, within the eight stored inline.
  if (s.type != 14) {
    std::vector<int16_t> stops;
    int count = 2 + static_cast<int>(random.below(4));
    for (int i = 0, at = 0; i < count; ++i) {
      stops.push_back(static_cast<int16_t>(at += 8 + random.below(30)));
    }
    testing::setTabStops(s, stops);
  }
  s.strings = {prose(random, 8 + random.below(24))};
  return s;
}

}  // namespace devantrel::bench
