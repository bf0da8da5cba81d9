#include "conversion/SaveNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "conversion/ShownNames.h"
#include "conversion/UnicodeTables.h"
#include "conversion/Utf8.h"
#include "tests/support/NamesTable.h"

namespace devantrel {
namespace {

using testing::readNamesTable;
using testing::TableCase;
using testing::unescaped;

// Every run of the shared table, named as one run names it, in both units:
// the same table runs through the web page's naming and the shelf mode.
TEST(SaveNames, SharedTableOfAwkwardNames) {
  auto runs = readNamesTable();
  ASSERT_GE(runs.size(), 9u);
  for (const auto& run : runs) {
    UniqueNames posix, windows;
    std::vector<std::string> given;
    for (const TableCase& c : run) {
      SCOPED_TRACE("SaveNamesTable.txt line " + std::to_string(c.line));
      EXPECT_EQ(posix.take(saveName(lastPathPart(c.given, false))), c.saved);
      EXPECT_EQ(windows.take(saveName(lastPathPart(c.given, false), NameUnits::kUtf16Units)),
                c.savedOnWindows);
      given.emplace_back(lastPathPart(c.given, false));
    }
    std::vector<std::string> saved = saveNames(given);
    for (size_t i = 0; i < run.size(); ++i) EXPECT_EQ(saved[i], run[i].saved) << run[i].line;
  }
}

// The key against what JavaScript's name.normalize('NFC').toLowerCase() gives
// (Node.js 20, Unicode 17; every character here is the same in Unicode 15).
TEST(SaveNames, KeyIsNfcThenFullLowerCase) {
  struct Case {
    const char* name;
    const char* key;
  };
  const Case cases[] = {
      {R"(Doc)", R"(doc)"},
      {R"(caf\u{E9})", R"(caf\u{E9})"},
      {R"(cafe\u{301})", R"(caf\u{E9})"},
      {R"(CAFE\u{301})", R"(caf\u{E9})"},
      {R"(\u{39F}\u{394}\u{39F}\u{3A3})", R"(\u{3BF}\u{3B4}\u{3BF}\u{3C2})"},
      {R"(\u{39F}\u{394}\u{39F}\u{3A3}.txt)", R"(\u{3BF}\u{3B4}\u{3BF}\u{3C3}.txt)"},
      {R"(\u{39F}\u{394}\u{39F}\u{3A3} x)", R"(\u{3BF}\u{3B4}\u{3BF}\u{3C2} x)"},
      {R"(\u{3A3})", R"(\u{3C3})"},
      {R"(a\u{3A3})", R"(a\u{3C2})"},
      {R"(a\u{3A3}b)", R"(a\u{3C3}b)"},
      {R"(a\u{301}\u{3A3})", R"(\u{E1}\u{3C2})"},
      {R"(a\u{3A3}\u{301})", R"(a\u{3C2}\u{301})"},
      {R"(a\u{3A3}\u{301}b)", R"(a\u{3C3}\u{301}b)"},
      {R"(\u{130})", R"(i\u{307})"},
      {R"(\u{212A})", R"(k)"},
      {R"(\u{212B})", R"(\u{E5})"},
      {R"(\u{1E9E})", R"(\u{DF})"},
      {R"(\u{1F88})", R"(\u{1F80})"},
      {R"(\u{1C5})", R"(\u{1C6})"},
      {R"(\u{D55C})", R"(\u{D55C})"},
      {R"(\u{1112}\u{1161}\u{11AB})", R"(\u{D55C})"},
      {R"(\u{1100}\u{1161})", R"(\u{AC00})"},
      {R"(\u{AC00}\u{11A8})", R"(\u{AC01})"},
      {R"(\u{958})", R"(\u{915}\u{93C})"},
      {R"(a\u{323}\u{302})", R"(\u{1EAD})"},
      {R"(a\u{302}\u{323})", R"(\u{1EAD})"},
      {R"(\u{1E0B}\u{323})", R"(\u{1E0D}\u{307})"},
      {R"(q\u{307}\u{323})", R"(q\u{323}\u{307})"},
      {R"(\u{344})", R"(\u{308}\u{301})"},
      {R"(\u{F73})", R"(\u{F71}\u{F72})"},
      {R"(\u{2126})", R"(\u{3C9})"},
      {R"(\u{C5})", R"(\u{E5})"},
      {R"(A\u{30A})", R"(\u{E5})"},
      {R"(A\u{338}\u{30A})", R"(\u{E5}\u{338})"},
      {R"(\u{10400})", R"(\u{10428})"},
      {R"(\u{1F600})", R"(\u{1F600})"},
      {R"(\u{345})", R"(\u{345})"},
      {R"(\u{10A0})", R"(\u{2D00})"},
      {R"(\u{13A0})", R"(\u{AB70})"},
      {R"(\u{2C00})", R"(\u{2C30})"},
      {R"(\u{345}\u{3A3})", R"(\u{345}\u{3C3})"},
      {R"(A\u{3A3}\u{345})", R"(a\u{3C2}\u{345})"},
      {R"(e\u{301}\u{301})", R"(\u{E9}\u{301})"},
      {R"(\u{E9}\u{301})", R"(\u{E9}\u{301})"},
      {R"(\u{3099})", R"(\u{3099})"},
      {R"(\u{304B}\u{3099})", R"(\u{304C})"},
      {R"(\u{391}\u{313}\u{300}\u{345})", R"(\u{1F82})"},
      {R"(a\u{3A3}\u{295})", R"(a\u{3C2}\u{295})"},  // uncased since Unicode 16.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameKey(unescaped(c.name)), unescaped(c.key));
  }
  EXPECT_STREQ(unicode::kVersion, "15.0.0");
}

// Bytes that are not UTF-8 stay as they are, in the name and in its key;
// each counts as one character where a name is cut.
TEST(SaveNames, BytesNotUtf8KeptAsTheyAre) {
  EXPECT_EQ(saveName("caf\xE9.pdb"), "caf\xE9.txt");
  EXPECT_EQ(nameKey("CAF\xE9\xCC\x81"), "caf\xE9\xCC\x81");
  EXPECT_EQ(nameKey("A\xC3"), "a\xC3");
  std::string stem(300, '\xFF');
  EXPECT_EQ(saveName(stem), std::string(236, '\xFF') + ".txt");
  EXPECT_EQ(saveName(stem, NameUnits::kUtf16Units), std::string(236, '\xFF') + ".txt");
  UniqueNames names;
  EXPECT_EQ(names.take("\xE9.txt"), "\xE9.txt");
  EXPECT_EQ(names.take("\xC9.txt"), "\xC9.txt");  // no letter case for a lone byte
  EXPECT_EQ(names.take("\xE9.TXT"), "\xE9 (2).TXT");
}

// The limit holds the suffix too, and a name is cut only between characters.
TEST(SaveNames, CutToTheLimitBetweenCharacters) {
  struct Case {
    std::string given;
    NameUnits units;
    std::string suffix;
    size_t stemBytes;  // of the saved name, before its suffix
  };
  const std::string euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  const Case cases[] = {
      {std::string(236, 'a') + ".pdb", NameUnits::kUtf8Bytes, ".txt", 236},
      {std::string(237, 'a'), NameUnits::kUtf8Bytes, ".txt", 236},
      {std::string(300, 'a'), NameUnits::kUtf8Bytes, " (UTF-8).txt", 228},
      {std::string(1, 'a') +
           [&] {
             std::string s;
             for (int i = 0; i < 90; ++i) s += euro;
             return s;
           }(),
       NameUnits::kUtf8Bytes, ".txt", 1 + 78 * 3},
      {[&] {
         std::string s;
         for (int i = 0; i < 130; ++i) s += smile;
         return s;
       }(),
       NameUnits::kUtf16Units, ".txt", 118 * 4},
      {"a" +
           [&] {
             std::string s;
             for (int i = 0; i < 130; ++i) s += smile;
             return s;
           }(),
       NameUnits::kUtf16Units, ".txt", 1 + 117 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given.size());
    std::string saved = saveName(c.given, c.units, c.suffix);
    EXPECT_EQ(saved.size(), c.stemBytes + c.suffix.size());
    EXPECT_TRUE(saved.ends_with(c.suffix));
    EXPECT_EQ(saved.substr(0, c.stemBytes), c.given.substr(0, c.stemBytes));
  }
  // With its " (NN)", a name at the limit stays within 255.
  UniqueNames names;
  std::string full = saveName(std::string(300, 'a'));
  names.take(full);
  for (int i = 2; i < 100; ++i) names.take(full);
  EXPECT_EQ(names.take(full).size(), 246u);  // "... (100).txt"
}

// Names numbered apart as a file system that ignores letter case and
// normalisation sees them, whatever their ending.
TEST(SaveNames, UniqueNamesNumberedApart) {
  struct Case {
    std::vector<std::string> names, expected;
  };
  const Case cases[] = {
      {{"doc.txt", "Doc.txt"}, {"doc.txt", "Doc (2).txt"}},
      {{"a.txt", "b.txt", "A.TXT", "a.txt"}, {"a.txt", "b.txt", "A (2).TXT", "a (3).txt"}},
      // café precomposed, then decomposed (e + U+0301): one name on disk.
      {{"caf\u00e9.txt", "cafe\u0301.txt", "CAF\u00c9.txt"},
       {"caf\u00e9.txt", "cafe\u0301 (2).txt", "CAF\u00c9 (3).txt"}},
      // A numbered name that was given already is passed over.
      {{"x.txt", "x (2).txt", "X.txt"}, {"x.txt", "x (2).txt", "X (3).txt"}},
      {{"README", "readme"}, {"README", "readme (2)"}},
      {{".txt", ".TXT"}, {".txt", ".TXT (2)"}},
      {{"a.b.c", "A.B.C", "a.b.c"}, {"a.b.c", "A.B (2).C", "a.b (3).c"}},
  };
  for (const Case& c : cases) {
    UniqueNames names;
    std::vector<std::string> taken;
    for (const std::string& name : c.names) taken.push_back(names.take(name));
    EXPECT_EQ(taken, c.expected) << c.names[0];
  }
  // Many documents of one name: each numbered once.
  UniqueNames names;
  for (int i = 1; i <= 1000; ++i) {
    EXPECT_EQ(names.take("index.txt"),
              i == 1 ? "index.txt" : "index (" + std::to_string(i) + ").txt");
  }
  EXPECT_EQ(names.take("index (1000).txt"), "index (1000) (2).txt");
}

TEST(SaveNames, DeviceStemsWithOtherSuffixes) {
  EXPECT_EQ(saveName("CON.pdb", NameUnits::kUtf8Bytes, " (UTF-8).txt"), "CON (UTF-8).txt");
  EXPECT_EQ(saveName("nul.x.pdb", NameUnits::kUtf8Bytes, " (UTF-8).txt"), "nul_.x (UTF-8).txt");
  EXPECT_EQ(saveName("Aux"), "Aux_.txt");
  EXPECT_EQ(saveName("CONOUT$.pdb"), "CONOUT$_.txt");
  EXPECT_EQ(saveName("COM\xC2\xB2.pdb"), "COM\xC2\xB2_.txt");
  EXPECT_EQ(saveName("COM\xC2\xB4.pdb"), "COM\xC2\xB4.txt");  // an acute accent, not a digit
  for (const char* device :
       {"aux", "AUX.PDB", "con .pdb", "nul.tar.gz", "COM\xC2\xB9", "conin$.x"}) {
    EXPECT_TRUE(isWindowsDeviceName(device)) << device;
  }
  for (const char* other : {"auxiliary.pdb", "xcon", "COM0", "COM10.pdb", ".con", "con_", ""}) {
    EXPECT_FALSE(isWindowsDeviceName(other)) << other;
  }
}

TEST(SaveNames, LastPathPart) {
  struct Case {
    const char* path;
    bool backslash;
    const char* part;
  };
  const Case cases[] = {
      {"a.pdb", false, "a.pdb"},           {"shelf/a.pdb", false, "a.pdb"},
      {"/x/y/a.pdb", false, "a.pdb"},      {"x\\a.pdb", false, "x\\a.pdb"},
      {"x\\a.pdb", true, "a.pdb"},         {"x/y\\a.pdb", true, "a.pdb"},
      {"C:a.pdb", true, "a.pdb"},          {"C:a.pdb", false, "C:a.pdb"},
      {"C:\\shelf\\a.pdb", true, "a.pdb"}, {"shelf/", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lastPathPart(c.path, c.backslash), c.part) << c.path;
}

// Names as a terminal is shown them: controls of both sets as '?', one for
// each, and every valid letter as it is.
TEST(ShownNames, ControlsOnATerminalAsQuestionMarks) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"plain.pdb", "plain.pdb"},
      {"\x1B]0;owned\x07.pdb", "?]0;owned?.pdb"},
      {"\x1B[2J\x1B[1A", "?[2J?[1A"},
      {"a\rb\nc\td\x7F", "a?b?c?d?"},
      {std::string("nul\0x", 5), "nul?x"},
      {"\xC2\x9B"
       "31m",
       "?31m"},                                    // U+009B, the 8-bit CSI
      {"\xC2\x80\xC2\x9F\xC2\xA0", "??\xC2\xA0"},  // U+0080, U+009F; U+00A0 shown
      {"\x9B"
       "31m\x85",
       "?31m?"},  // raw C1 bytes, not UTF-8
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xE2\x80\xAE"
       "fdp.exe",
       "\xE2\x80\xAE"
       "fdp.exe"},                            // a valid letter: as it is
      {"\xE2\x82", "\xE2?"},                  // cut short: its 0x82 is no letter's
      {"\xC0\x9B\xE9\xFF", "\xC0?\xE9\xFF"},  // overlong; Latin-1; never UTF-8
      {"\xED\xA0\x80", "\xED\xA0?"},          // a surrogate is not valid UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminalName(c.name), c.shown);
  }
}

}  // namespace
}  // namespace devantrel
