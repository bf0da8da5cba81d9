// The built executable run as a user runs it: arguments, typed lines, the
// console transcript, the exit status and the files left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

const std::string kUsage = "   Usage: Devantrel <input .pdb file> <output text file>\n";

class CommandLine : public ::testing::Test {
 protected:
  // Runs devantrel in the scratch folder with `args` after the invocation name.
  ProcessResult devantrel(std::vector<std::string> args, const std::string& typed = "",
                          const std::string& invocation = "devantrel") {
    args.insert(args.begin(), invocation);
    ProcessResult r = runProcess(DEVANTREL_EXE, args, typed, dir_.path());
    EXPECT_TRUE(standardErrorFits(r)) << r.err;
    return r;
  }

  void putDocument(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  ScratchFolder dir_;
};

const std::string kSmallOutput =
    "#\n# Vantrel folio source file for 'Small'\n# This file generated using Devantrel.\n#\n\n"
    "LABEL ln0001\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"Hello\"\n";
const std::string kSmallConsole =
    "Found database 'Small', 1 records\n   0. Found object type LABEL\n";

TEST_F(CommandLine, UsageRequestTouchesNoFile) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"?"}, {"-?"}, {"/?", "out.txt"}, {"a?", "b", "c"}}) {
    ProcessResult r = devantrel(args);
    EXPECT_EQ(r.out, kBanner + kUsage + kDone);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(files().empty());
}

// --help and --version answer only when the first argument is exactly one
// of them, whatever follows and whatever the invocation name; they touch no
// file and end with no closing line. Every near miss is a name as before:
// one argument asks for both names, two name the files, and a name typed at
// the prompt is never an option.
TEST_F(CommandLine, HelpAndVersionOnlyWhenExact) {
  const std::string help =
      kBanner + kUsage +
      "\n"
      "   Turns a compiled Vantrel document (a Palm OS database file, .pdb) back\n"
      "   into the folio source it was compiled from, written to the output file.\n"
      "   With fewer than two names given, it asks for both.\n"
      "\n"
      "   -h, --help       print this help\n"
      "   -V, --version    print the version and the licence\n"
      "   -t DIR DOC...    convert every DOC into the folder DIR (-j N: N at once)\n"
      "   ?, -?, /?        print the usage line alone\n"
      "\n"
      "   The manual: man devantrel (on Windows, README.md beside devantrel.exe).\n";
  const std::string version =
      kVersionLine + "Copyright (c) 2026 The Devantrel authors. MIT License.\n";
  const std::string asked = kBanner + kAskInput + "\nError: No file name given.\n" + kDone;
  auto unreadable = [](const std::string& name) {
    return kBanner + "Error: Can't read file " + name + "\n" + kDone;
  };
  const std::string converted = kBanner + kSmallConsole + kDone;
  struct Case {
    std::vector<std::string> args;  // after the invocation name
    std::string typed;
    std::string console;
    int status;
    bool converted;  // whether out.txt holds the document's folio source
    std::string invocation = "devantrel";
  };
  const Case cases[] = {
      {{"--help"}, "", help, 0, false},
      {{"-h"}, "", help, 0, false},
      {{"-h", "out.txt"}, "", help, 0, false},
      {{"--help", "-h.pdb", "out.txt"}, "", help, 0, false},
      {{"--help"}, "", help, 0, false, "C:\\tools\\DEVANTREL.EXE"},
      {{"--version"}, "", version, 0, false},
      {{"-V"}, "", version, 0, false},
      {{"-V", "-h.pdb", "out.txt"}, "", version, 0, false},
      {{"--version"}, "", version, 0, false, "devantrel.exe"},
      // Near misses: names, on the roads they always took.
      {{"--helpx"}, "", asked, 1, false},
      {{"-hh"}, "", asked, 1, false},
      {{"--HELP"}, "", asked, 1, false},
      {{"-v"}, "", asked, 1, false},
      {{"--version "}, "", asked, 1, false},
      {{"--helpx", "out.txt"}, "", unreadable("--helpx.PDB"), 1, false},
      {{"-hh", "out.txt"}, "", unreadable("-hh.PDB"), 1, false},
      {{"--HELP", "out.txt"}, "", unreadable("--HELP.PDB"), 1, false},
      {{"--Version", "out.txt"}, "", unreadable("--Version.PDB"), 1, false},
      {{"", "--help"}, "", unreadable(".PDB"), 1, false},
      {{},
       "--help\nout.txt\n",
       kBanner + kAskInput + kAskOutput + "Error: Can't read file --help.PDB\n" + kDone,
       1,
       false},
      // The document "-h.pdb", under its own name and as ./-h.
      {{"-h.pdb", "out.txt"}, "", converted, 0, true},
      {{"./-h.pdb", "out.txt"}, "", converted, 0, true},
      {{"./-h", "out.txt"}, "", converted, 0, true},
  };
  putDocument("-h.pdb", smallDocument());
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " [" + arg + "]";
    SCOPED_TRACE(c.invocation + shown);
    ProcessResult r = devantrel(c.args, c.typed, c.invocation);
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(r.status, c.status);
    if (c.converted) {
      EXPECT_EQ(readFile(dir_.file("out.txt")), kSmallOutput);
      std::filesystem::remove(dir_.file("out.txt"));
    }
    EXPECT_EQ(files(), std::vector<std::string>{"-h.pdb"});
  }
}

TEST_F(CommandLine, ClosingLineByInvocationName) {
  struct Case {
    std::string invocation;
    bool closing;
  };
  for (const Case& c : {Case{"devantrel", true}, Case{"DEVANTREL.EXE", false},
                        Case{"C:\\tools\\devantrel.exe", false}, Case{".exe", true}}) {
    ProcessResult r = devantrel({"?"}, "", c.invocation);
    EXPECT_EQ(r.out, kBanner + kUsage + (c.closing ? kDone : "")) << c.invocation;
  }
}

TEST_F(CommandLine, ConvertsWithNamesGivenOrTyped) {
  putDocument("small.PDB", smallDocument());
  ProcessResult r = devantrel({"small.pdb", "out.txt"});
  EXPECT_EQ(r.out, kBanner + kSmallConsole + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_.file("out.txt")), kSmallOutput);

  // Typed names; one argument plays no part. The last line needs no line end.
  r = devantrel({"ignored.pdb"}, "small\ntyped.txt");
  EXPECT_EQ(r.out, kBanner + kAskInput + kAskOutput + kSmallConsole + kDone);
  EXPECT_EQ(readFile(dir_.file("typed.txt")), kSmallOutput);

  // A typed name ends at a NUL typed into it.
  r = devantrel({}, std::string("small") + '\0' + "junk\ncut.txt\n");
  EXPECT_EQ(r.out, kBanner + kAskInput + kAskOutput + kSmallConsole + kDone);
  EXPECT_EQ(readFile(dir_.file("cut.txt")), kSmallOutput);
}

// Names in any script, given on the command line or typed at the prompts,
// open the files they name, and so do names far longer than 260 characters.
TEST_F(CommandLine, NamesInAnyScriptAndOfAnyLength) {
  std::string longFolder = std::string(120, 'd') + "/" + std::string(120, 'e');
  std::filesystem::create_directories(pathOf(dir_.file(longFolder)));
  // Bücher, 日本, and a path of 323 characters.
  const std::string names[] = {"B\u00fccher", "\u65e5\u672c",
                               longFolder + "/" + std::string(80, 'f')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    putDocument(name + ".pdb", smallDocument());
    ProcessResult r = devantrel({name + ".pdb", name + ".txt"});
    EXPECT_EQ(r.out, kBanner + kSmallConsole + kDone);
    EXPECT_EQ(readFile(dir_.file(name + ".txt")), kSmallOutput);
    r = devantrel({}, name + ".pdb\n" + name + ".typed.txt\n");
    EXPECT_EQ(r.out, kBanner + kAskInput + kAskOutput + kSmallConsole + kDone);
    EXPECT_EQ(readFile(dir_.file(name + ".typed.txt")), kSmallOutput);
  }
  // The error line shows the name as given: 日本語.PDB.
  ProcessResult r = devantrel({names[1] + "\u8a9e", "out.txt"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file " + names[1] + "\u8a9e.PDB\n" + kDone);
}

TEST_F(CommandLine, InputNameNormalisation) {
  // Only LF ends a typed line, but on Windows a CR before it is part of the
  // line end.
#ifdef _WIN32
  const std::string kTypedBeforeLineFeed = "doc.PDB";
#else
  const std::string kTypedBeforeLineFeed = "doc\r.PDB";
#endif
  struct Case {
    std::string given, commandLine, typed;
  };
  const Case cases[] = {
      {"doc", "doc.PDB", "doc.PDB"},
      {"doc.pdb", "doc.PDB", "doc.pdb"},
      {"DOC.Pdb", "DOC.PDB", "DOC.Pdb"},
      {"doc.txt", "doc.txt.PDB", "doc.txt.PDB"},
      {"a.pdb.pdb", "a.pdb", "a.pdb.pdb"},
      {".pdb", ".pdb.PDB", ".pdb.PDB"},
      {"x.pdb", "x.PDB", "x.pdb"},
      {"notes.pdq", "notes.pdq.PDB", "notes.pdq.PDB"},
      {"notes.xdb", "notes.xdb.PDB", "notes.xdb.PDB"},
      {"notes_pdb", "notes_pdb.PDB", "notes_pdb.PDB"},
      {"", ".PDB", ".PDB"},
      {" spaced ", " spaced .PDB", " spaced .PDB"},
      {"doc\r", "doc\r.PDB", kTypedBeforeLineFeed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    ProcessResult r = devantrel({c.given, "out.txt"});
    EXPECT_EQ(r.out, kBanner + "Error: Can't read file " + c.commandLine + "\n" + kDone);
    EXPECT_EQ(r.status, 1);
    r = devantrel({}, c.given + "\nout.txt\n");
    EXPECT_EQ(r.out, kBanner + kAskInput + kAskOutput + "Error: Can't read file " + c.typed + "\n" +
                         kDone);
    EXPECT_EQ(r.status, 1);
  }
  // A run that finds no input creates no output.
  EXPECT_TRUE(files().empty());
}

// Of the entries matching ignoring case, the first in byte order is opened,
// whatever order the folder lists them in. Each variant of the name holds a
// document named after it. Variants are removed until the first in byte
// order is listed neither first nor last, so that taking the first or the
// last entry listed cannot pass for the rule (unless the folder lists them
// in byte order, where nothing tells the two apart). But when the name as
// given is among them, that entry is opened: "report.pdb" beside
// "Report.pdb" and four more variants opens "report.pdb" (six, made in byte
// order, so that no folder order lets a wrong lookup pass for each).
TEST_F(CommandLine, EndingMatchedIgnoringCase) {
  if (namesIgnoreCase(dir_.path())) GTEST_SKIP() << "the file system ignores letter case";
  for (const char* name :
       {"dOc.pdb", "DOC.pdb", "doC.pdb", "Doc.pdb", "DoC.pdb", "doc.pdb", "DOc.pdb", "dOC.pdb"}) {
    putDocument(name, DocumentBuilder(name).build());
  }
  std::vector<std::string> listed;
  for (;;) {
    listed.clear();
    for (auto& e : std::filesystem::directory_iterator(dir_.path())) {
      listed.push_back(e.path().filename().string());
    }
    auto first = std::min_element(listed.begin(), listed.end());
    if (listed.size() <= 3 || (first != listed.begin() && first != listed.end() - 1)) break;
    std::filesystem::remove(dir_.file(*first));
  }
  std::string expected = *std::min_element(listed.begin(), listed.end());
  // Among the entries that match neither "dOC.PDB" nor "dOC.pdb" is.
  std::filesystem::remove(dir_.file("dOC.pdb"));
  ProcessResult r = devantrel({"dOC.PDB", "out.txt"});
  EXPECT_EQ(r.out, kBanner + "Found database '" + expected + "', 0 records\n" + kDone);

  std::filesystem::create_directory(dir_.file("both"));
  const char* const variants[] = {"REPORT.pdb", "RePort.pdb", "Report.pdb",
                                  "rePORT.pdb", "repoRt.pdb", "report.pdb"};
  for (const char* name : variants) {
    putDocument(std::string("both/") + name, DocumentBuilder(name).build());
  }
  for (const char* name : variants) {
    SCOPED_TRACE(name);
    r = devantrel({std::string("both/") + name, "out.txt"});
    EXPECT_EQ(r.out, kBanner + "Found database '" + name + "', 0 records\n" + kDone);
  }

  std::filesystem::create_directory(dir_.file("sub"));
  putDocument("sub/Mixed.Pdb", smallDocument());
  r = devantrel({"sub/mixed", "out.txt"});
  EXPECT_EQ(r.out, kBanner + kSmallConsole + kDone);
}

// Where the input name designates nothing, the lookup that ignores case maps
// 'a' to 'z' onto 'A' to 'Z' and nothing else; it runs whenever the name
// cannot be opened, also when it is a symbolic link that leads nowhere.
TEST_F(CommandLine, LookupIgnoresTheCaseOfLettersOnly) {
  if (namesIgnoreCase(dir_.path())) GTEST_SKIP() << "the file system ignores letter case";
  struct Case {
    std::string given;
    std::string stored;         // the one database in the folder
    bool found;                 // whether the given name finds it
    std::string dangling = "";  // a symbolic link to nowhere put under the name opened first
  };
  // clang-format off
  const Case cases[] = {
      {"zoo", "Zoo.pdb", true},
      {"Zoo", "zoo.pdb", true},
      {"apple", "Apple.pdb", true},
      {"Apple", "apple.pdb", true},
      {"`x", "@x.pdb", false},
      {"@x", "`x.pdb", false},
      {"{x", "[x.pdb", false},
      {"[x", "{x.pdb", false},
      {"doc", "Doc.pdb", true, "doc.PDB"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    putDocument(c.stored, DocumentBuilder(c.stored).build());
    if (!c.dangling.empty() && !makeSymbolicLink("nowhere", dir_.file(c.dangling))) {
      GTEST_SKIP() << "no symbolic links here";
    }
    ProcessResult r = devantrel({c.given, "out.txt"});
    EXPECT_EQ(r.out, kBanner +
                         (c.found ? "Found database '" + c.stored + "', 0 records\n"
                                  : "Error: Can't read file " + c.given + ".PDB\n") +
                         kDone);
    std::filesystem::remove(dir_.file(c.stored));
    if (!c.dangling.empty()) std::filesystem::remove(dir_.file(c.dangling));
    std::filesystem::remove(dir_.file("out.txt"));
  }
}

TEST_F(CommandLine, EndOfInputAtAPrompt) {
  ProcessResult r = devantrel({});
  EXPECT_EQ(r.out, kBanner + kAskInput + "\nError: No file name given.\n" + kDone);
  EXPECT_EQ(r.status, 1);
  r = devantrel({}, "doc\n");
  EXPECT_EQ(r.out, kBanner + kAskInput + kAskOutput + "\nError: No file name given.\n" + kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(files().empty());
}

TEST_F(CommandLine, OutputThatCannotBeCreated) {
  putDocument("doc.PDB", smallDocument());
  ProcessResult r = devantrel({"doc", ""});
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file \n" + kDone);
  EXPECT_EQ(r.status, 1);
  // Both names bad: only the input is reported.
  r = devantrel({"missing", "no/such/folder/out.txt"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file missing.PDB\n" + kDone);
  EXPECT_EQ(r.status, 1);
}

TEST_F(CommandLine, OutputNamingTheInputTouchesNeither) {
  Bytes doc = smallDocument();
  putDocument("doc.PDB", doc);
  ASSERT_TRUE(makeHardLink(dir_.file("doc.PDB"), dir_.file("hard.txt")));
  for (const char* output : {"doc.PDB", "./doc.PDB", "hard.txt"}) {
    SCOPED_TRACE(output);
    ProcessResult r = devantrel({"doc", output});
    EXPECT_EQ(r.out,
              kBanner + "Error: Can't create file " + output + " over the input file\n" + kDone);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(dir_.file("doc.PDB")), std::string(doc.begin(), doc.end()));
}

// The output named through a symbolic link: refused when the link leads to
// the input; after a wrong password, the file written, the link's target, is
// removed and the link kept.
TEST_F(CommandLine, OutputThroughASymbolicLink) {
  Bytes doc = smallDocument();
  putDocument("doc.PDB", doc);
  if (!makeSymbolicLink("doc.PDB", dir_.file("soft.txt"))) {
    GTEST_SKIP() << "no symbolic links here (wine 8 makes none)";
  }
  ProcessResult r = devantrel({"doc", "soft.txt"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file soft.txt over the input file\n" + kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("doc.PDB")), std::string(doc.begin(), doc.end()));

  putDocument("locked.PDB", lockedDocument(passwordHash));
  ASSERT_TRUE(makeSymbolicLink("target.txt", dir_.file("link.txt")));
  r = devantrel({"locked", "link.txt"}, "wrong\n");
  EXPECT_EQ(r.status, kWrongPasswordStatus);
  EXPECT_FALSE(fileExists(dir_.file("target.txt")));
  auto link = std::filesystem::symlink_status(pathOf(dir_.file("link.txt")));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// The output is refused also when it is the file that the input name
// designates as given, before its ending is cut and put back (command line)
// or added (typed): beside the database "doc.pdb", "doc.pdb" finds "doc.PDB";
// beside "doc.PDB", "doc doc" names the file "doc" twice. Neither file is
// touched. The cases of names that differ in letter case alone are left
// out where the file system ignores case.
TEST_F(CommandLine, OutputNamingTheInputAsGivenTouchesNeither) {
  const bool ignoresCase = namesIgnoreCase(dir_.path());
  Bytes other = DocumentBuilder("Other").build();
  const std::string refused = "Error: Can't create file doc.pdb over the input file\n";
  struct Case {
    const char* name;
    std::string given;              // the database, under the name given
    std::vector<std::string> args;  // after the invocation name
    std::string typed;
    std::string found;    // what the input name finds: an earlier output, or another database
    std::string console;  // after the banner
    bool byCase = true;   // "doc.pdb" and "doc.PDB" must be two files
  };
  const Case cases[] = {
      {"beside an earlier output",
       "doc.pdb",
       {"doc.pdb", "doc.pdb"},
       "",
       kSmallOutput,
       "Error: file is not a valid Vantrel Database.\n"},
      {"beside another database",
       "doc.pdb",
       {"doc.pdb", "doc.pdb"},
       "",
       std::string(other.begin(), other.end()),
       refused},
      {"typed without an ending",
       "doc",
       {},
       "doc\ndoc\n",
       std::string(other.begin(), other.end()),
       kAskInput + kAskOutput + "Error: Can't create file doc over the input file\n",
       false},
      {"given without an ending, beside the database",
       "doc",
       {"doc", "doc"},
       "",
       std::string(other.begin(), other.end()),
       "Error: Can't create file doc over the input file\n",
       false},
      {"given without an ending, beside an earlier output",
       "doc",
       {"doc", "doc"},
       "",
       kSmallOutput,
       "Error: file is not a valid Vantrel Database.\n",
       false},
  };
  Bytes database = smallDocument();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.byCase && ignoresCase) continue;
    putDocument(c.given, database);
    writeFile(dir_.file("doc.PDB"), c.found);
    ProcessResult r = devantrel(c.args, c.typed);
    EXPECT_EQ(r.out, kBanner + c.console + kDone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file(c.given)), std::string(database.begin(), database.end()));
    EXPECT_EQ(readFile(dir_.file("doc.PDB")), c.found);
    std::filesystem::remove(dir_.file(c.given));
  }
}

// Each road that fails keeps its console line and writes one line on
// standard error, "devantrel: NAME: REASON", NAME the file the reason is
// about; the same bytes on every platform. A success writes nothing there.
TEST_F(CommandLine, EachFailingRoadTellsWhyOnStandardError) {
  const std::string notVantrel = "Error: file is not a valid Vantrel Database.\n";
  const Bytes small = smallDocument();
  const Bytes foreign = foreignCreator();
  struct Case {
    const char* road;
    std::vector<std::string> args;  // after the invocation name
    std::string typed;
    std::string console;  // after the banner, before the closing line
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"missing",
       {"missing", "out.txt"},
       "",
       "Error: Can't read file missing.PDB\n",
       "devantrel: missing.PDB: No such file or directory\n",
       1},
      {"a folder",
       {"folder", "out.txt"},
       "",
       "Error: Can't read file folder.PDB\n",
       "devantrel: folder.PDB: Is a directory\n",
       1},
      {"the name as given present, .PDB added",
       {"notes.txt", "out.txt"},
       "",
       "Error: Can't read file notes.txt.PDB\n",
       "devantrel: notes.txt.PDB: No such file or directory; notes.txt exists but is not taken, as "
       "an input name that does not end in .pdb gets .PDB added\n",
       1},
      {"the name as given present, an ending like .pdb but for its last letter",
       {"notes.pdq", "out.txt"},
       "",
       "Error: Can't read file notes.pdq.PDB\n",
       "devantrel: notes.pdq.PDB: No such file or directory; notes.pdq exists but is not taken, as "
       "an input name that does not end in .pdb gets .PDB added\n",
       1},
      {"the name as given present, and with .PDB added a folder",
       {"pair", "out.txt"},
       "",
       "Error: Can't read file pair.PDB\n",
       "devantrel: pair.PDB: Is a directory\n",
       1},
      {"typed, the name as given present",
       {},
       "notes.txt\nout.txt\n",
       kAskInput + kAskOutput + "Error: Can't read file notes.txt.PDB\n",
       "devantrel: notes.txt.PDB: No such file or directory; notes.txt exists but is not taken, as "
       "an input name that does not end in .pdb gets .PDB added\n",
       1},
      {"empty",
       {"empty", "out.txt"},
       "",
       notVantrel,
       "devantrel: empty.PDB: The file is empty\n",
       1},
      {"short",
       {"short", "out.txt"},
       "",
       notVantrel,
       "devantrel: short.PDB: The file holds only 8 bytes: too short to be a Palm database, whose "
       "header alone takes 78 bytes\n",
       1},
      {"another creator",
       {"foreign", "out.txt"},
       "",
       notVantrel,
       "devantrel: foreign.PDB: The file is a Palm database made by another application: creator "
       "'Xqzr', type 'Data'; Vantrel documents have the creator 'Vqzr'\n",
       1},
      {"an output that is a folder",
       {"small", "folder.PDB"},
       "",
       "Error: Can't create file folder.PDB\n",
       "devantrel: folder.PDB: Is a directory\n",
       1},
      {"an output over the input",
       {"small.pdb", "small.PDB"},
       "",
       "Error: Can't create file small.PDB over the input file\n",
       "devantrel: small.PDB: The output would overwrite the input file\n",
       1},
      {"no name",
       {},
       "",
       kAskInput + "\nError: No file name given.\n",
       "devantrel: no file name given\n",
       1},
      {"converted", {"small", "out.txt"}, "", kSmallConsole, "", 0},
  };
  std::filesystem::create_directory(dir_.file("folder.PDB"));
  writeFile(dir_.file("notes.txt"), "notes\n");
  writeFile(dir_.file("notes.pdq"), "notes\n");
  writeFile(dir_.file("pair"), "pair\n");
  std::filesystem::create_directory(dir_.file("pair.PDB"));
  writeFile(dir_.file("empty.PDB"), "");
  writeFile(dir_.file("short.PDB"), "8 bytes!");
  putDocument("foreign.PDB", foreign);
  putDocument("small.PDB", small);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "devantrel");
    ProcessResult r = runProcess(DEVANTREL_EXE, args, c.typed, dir_.path());
    EXPECT_EQ(r.out, kBanner + c.console + kDone);
    EXPECT_EQ(programError(r.err), c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(fileExists(dir_.file("out.txt")), c.status == 0);
    std::filesystem::remove(dir_.file("out.txt"));
  }

  // A wrong password: its message, then the reason.
  putDocument("locked.PDB", lockedDocument(passwordHash));
  ProcessResult r =
      runProcess(DEVANTREL_EXE, {"devantrel", "locked", "out.txt"}, "wrong\n", dir_.path());
  EXPECT_TRUE(
      r.out.ends_with("Enter Password to unlock this doc: Password Incorrect.  Program "
                      "ending."))
      << r.out;
  EXPECT_EQ(programError(r.err), "devantrel: wrong password\n");
  EXPECT_EQ(r.status, kWrongPasswordStatus);
}

// An input this user may not read says so, where modes hold for the user.
TEST_F(CommandLine, UnreadableInputTellsWhy) {
  putDocument("locked.PDB", smallDocument());
  std::filesystem::permissions(dir_.file("locked.PDB"), std::filesystem::perms::none);
  if (std::ifstream(pathOf(dir_.file("locked.PDB"))).is_open()) {
    GTEST_SKIP() << "this user reads a file whatever its mode (root, or a system without modes)";
  }
  ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", "locked", "out.txt"}, "", dir_.path());
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file locked.PDB\n" + kDone);
  EXPECT_EQ(programError(r.err), "devantrel: locked.PDB: Permission denied\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(CommandLine, FolderAsInput) {
  std::filesystem::create_directory(dir_.file("folder.PDB"));
  ProcessResult r = devantrel({"folder", "out.txt"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file folder.PDB\n" + kDone);
  EXPECT_EQ(r.status, 1);
}

// A name Windows keeps for a device opens the device there, whatever the
// folder holds, and a read of it may wait for ever (AUX, CON): devantrel.exe
// never opens it as the input, on every road. Elsewhere it is a file's name.
TEST_F(CommandLine, DeviceNamesAreNoInputOnWindows) {
  struct Case {
    std::vector<std::string> args;
    std::string typed;
    std::string shown;  // the input's name in the error line and its reason
  };
  const Case cases[] = {
      {{"aux.PDB", "out.txt"}, "", "aux.PDB"},
      {{"aux", "out.txt"}, "", "aux.PDB"},
      {{"CON .pdb", "out.txt"}, "", "CON .PDB"},
      {{"sub/nul.tar.pdb", "out.txt"}, "", "sub/nul.tar.PDB"},
      {{"COM1", "out.txt"}, "", "COM1.PDB"},
      {{}, "conin$\nout.txt\n", "conin$.PDB"},
  };
#ifdef _WIN32
  const bool devices = true;
#else
  const bool devices = false;
  std::filesystem::create_directory(dir_.file("sub"));
  for (const char* name : {"aux.PDB", "CON .PDB", "sub/nul.tar.PDB", "COM1.PDB", "conin$.PDB"}) {
    putDocument(name, smallDocument());
  }
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "devantrel");
    ProcessResult r = runProcess(DEVANTREL_EXE, args, c.typed, dir_.path());
    const std::string asked = c.args.empty() ? kAskInput + kAskOutput : "";
    if (devices) {
      EXPECT_EQ(r.out, kBanner + asked + "Error: Can't read file " + c.shown + "\n" + kDone);
      EXPECT_EQ(programError(r.err),
                "devantrel: " + c.shown + ": Windows keeps this name for a device\n");
      EXPECT_EQ(r.status, 1);
    } else {
      EXPECT_EQ(r.out, kBanner + asked + kSmallConsole + kDone);
      EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(fileExists(dir_.file("out.txt")), !devices);
    std::filesystem::remove(dir_.file("out.txt"));
  }
}

TEST_F(CommandLine, WrongPasswordEndsTheRun) {
  putDocument("locked.PDB", lockedDocument(passwordHash));
  writeFile(dir_.file("out.txt"), "old contents");
  std::string before = kBanner +
                       "Found database 'Locked', 3 records\n"
                       "   0. Found TRES text resource\n   1. Found object type PASSWORD\n"
                       "Enter Password to unlock this doc: ";

  // The earlier output is kept as it was, and nothing is left beside it.
  ProcessResult r = devantrel({"locked", "out.txt"}, "open sezame\n");
  EXPECT_EQ(r.out, before + "Password Incorrect.  Program ending.");
  EXPECT_EQ(r.status, kWrongPasswordStatus);
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
  EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"locked.PDB", "out.txt"}));

  r = devantrel({"locked", "out.txt"}, "OPEN SESAME\n");
  EXPECT_EQ(r.out, before + "   2. Found TRES text resource\n" + kDone);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(readFile(dir_.file("out.txt")).ends_with("TRES ln0003\n\tTEXT\n\t\t\"after\"\n"));

  // A device named as output is never removed.
  r = devantrel({"locked", kNullDevice}, "wrong\n");
  EXPECT_EQ(r.status, kWrongPasswordStatus);
  EXPECT_TRUE(isDevice(kNullDevice));
}

}  // namespace
}  // namespace devantrel::testing
