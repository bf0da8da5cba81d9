// A shelf run as a user runs it: devantrel -t DIR [-j N] [--] DOC..., its
// grammar, its console lines in the order given, its summary and status,
// and outputs byte-equal to single runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "conversion/SaveNames.h"
#include "lock/Password.h"
#include "tests/support/NamesTable.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

// The separator a shelf's lines put between the folder and a name.
#ifdef _WIN32
const std::string kSeparator = "\\";
#else
const std::string kSeparator = "/";
#endif

class Shelf : public ::testing::Test {
 protected:
  ProcessResult devantrel(std::vector<std::string> args, const std::string& typed = "") {
    args.insert(args.begin(), "devantrel");
    return runProcess(DEVANTREL_EXE, args, typed, dir_.path());
  }
  void put(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }
  // What a single run of `doc` writes, or nothing when it writes nothing.
  std::optional<std::string> singleRun(const std::string& doc) {
    ScratchFolder other;
    ProcessResult r = devantrel({doc, other.file("single.txt")});
    if (!fileExists(other.file("single.txt"))) return {};
    return readFile(other.file("single.txt"));
  }

  ScratchFolder dir_;
};

// Every row of the grammar: a command line that gives no shelf is told on
// one Error: line with its reason, before any conversion; every other
// first argument keeps its meaning.
TEST_F(Shelf, GrammarRowByRow) {
  put("a.pdb", smallDocument());
  std::filesystem::create_directory(pathOf(dir_.file("out")));
  struct Case {
    std::vector<std::string> args;
    std::string line;    // the console line after the banner; empty: converted
    std::string reason;  // on standard error
  };
  const std::string converted =
      "a.pdb: 1 record -> out" + kSeparator + "a.txt\n1 document: 1 converted.\n";
  const Case cases[] = {
      {{"-t", "out", "a.pdb"}, converted, ""},
      {{"--target-directory", "out", "a.pdb"}, converted, ""},
      {{"--target-directory=out", "a.pdb"}, converted, ""},
      {{"-t", "out", "-j", "2", "a.pdb"}, converted, ""},
      {{"-t", "out", "-j2", "a.pdb"}, converted, ""},
      {{"-t", "out", "--jobs=3", "a.pdb"}, converted, ""},
      {{"-t", "out", "--jobs", "3", "a.pdb"}, converted, ""},
      {{"-t", "out", "-j", "007", "--", "a.pdb"}, converted, ""},
      {{"-t", "out" + kSeparator, "a.pdb"}, converted, ""},
      {{"-t", "out", "-x", "a.pdb"},
       "Error: Unknown option -x.\n",
       "devantrel: -x: unknown option; the options are -t DIR, -j N and --\n"},
      {{"-t", "out", "--", "-x"},
       "-x: Error: Can't read file -x.PDB\n1 document: 1 error.\n",
       "devantrel: -x.PDB: No such file or directory\n"},
      {{"-t", "out", "-", "a.pdb"},
       "Error: Unknown option -.\n",
       "devantrel: -: unknown option; the options are -t DIR, -j N and --\n"},
      {{"-t", "out", "-j", "0", "a.pdb"},
       "Error: Not a number of documents at once: 0.\n",
       "devantrel: -j 0: not a whole number of 1 or more\n"},
      {{"-t", "out", "-j-1", "a.pdb"},
       "Error: Not a number of documents at once: -1.\n",
       "devantrel: -j -1: not a whole number of 1 or more\n"},
      {{"-t", "out", "--jobs=2x", "a.pdb"},
       "Error: Not a number of documents at once: 2x.\n",
       "devantrel: --jobs 2x: not a whole number of 1 or more\n"},
      {{"-t", "out", "-j"},
       "Error: No number given after -j.\n",
       "devantrel: -j: the number of documents converted at once is missing\n"},
      {{"-t"},
       "Error: No folder given after -t.\n",
       "devantrel: -t: the folder to write the folio sources into is missing\n"},
      {{"--target-directory=", "a.pdb"},
       "Error: No folder given after --target-directory.\n",
       "devantrel: --target-directory: the folder's name is empty\n"},
      {{"-t", "out", "-t", "other", "a.pdb"},
       "Error: More than one folder given.\n",
       "devantrel: -t other: the folder is given once\n"},
      {{"-t", "out"}, "Error: No document given.\n", "devantrel: no document given to convert\n"},
      {{"-t", "missing", "a.pdb"},
       "Error: Can't find folder missing.\n",
       "devantrel: missing: No such file or directory\n"},
      {{"-t", "a.pdb", "a.pdb"},
       "Error: Can't find folder a.pdb.\n",
       "devantrel: a.pdb: not a folder\n"},
      {{"-t", "out", "-j", "4", "--"},
       "Error: No document given.\n",
       "devantrel: no document given to convert\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::filesystem::remove_all(pathOf(dir_.file("out")));
    std::filesystem::create_directory(pathOf(dir_.file("out")));
    ProcessResult r = devantrel(c.args);
    EXPECT_EQ(r.out, kBanner + c.line + kDone);
    EXPECT_EQ(r.err, c.reason);
    EXPECT_EQ(r.status, c.reason.empty() ? 0 : 1);
    bool wanted = c.line == converted;
    EXPECT_EQ(fileExists(dir_.file("out/a.txt")), wanted);
    if (wanted) {
      EXPECT_EQ(std::optional(readFile(dir_.file("out/a.txt"))), singleRun("a.pdb"));
    }
  }
  // Any other first argument keeps its meaning: a document named -t is
  // reached as ./-t, and -j first is a name.
  ProcessResult r = devantrel({"./-t", "x.txt"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file ./-t.PDB\n" + kDone);
  r = devantrel({"-j", "1", "-t", "out", "a.pdb"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file -j.PDB\n" + kDone);
}

// A mixed shelf with standard input not a terminal: one line a document in
// the order given, whatever the threads; the locked one not converted; every
// output the single run's bytes; the summary in the page's words; status 1.
TEST_F(Shelf, MixedShelfInTheOrderGiven) {
  put("plain.pdb", twoLabels("first"));
  put("locked.pdb", lockedDocument(passwordHash));
  put("broken.pdb", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
  put("foreign.pdb", foreignCreator());
  put("big.pdb", recordsOfEveryTag());
  std::filesystem::create_directory(pathOf(dir_.file("folder")));
  std::filesystem::create_directory(pathOf(dir_.file("sub")));
  put("sub/plain.pdb", twoLabels("second"));
  std::filesystem::create_directory(pathOf(dir_.file("out")));
  // The name a reason gives an input found: the ending normalised where
  // names ignore case.
  auto found = [&](const std::string& stem) {
    return stem + (namesIgnoreCase(dir_.path()) ? ".PDB" : ".pdb");
  };
  const std::string out = "out" + kSeparator;
  const std::vector<std::string> docs = {"plain.pdb",   "locked.pdb",   "broken.pdb",
                                         "foreign.pdb", "missing.pdb",  "folder",
                                         "big.pdb",     "sub/plain.pdb"};
  const std::string lines = "plain.pdb: 2 records -> " + out +
                            "plain.txt\n"
                            "locked.pdb: needs a password\n"
                            "broken.pdb: Error: file is not a valid Vantrel Database.\n"
                            "foreign.pdb: Error: file is not a valid Vantrel Database.\n"
                            "missing.pdb: Error: Can't read file missing.PDB\n"
                            "folder: Error: Can't read file folder.PDB\n"
                            "big.pdb: 7 records -> " +
                            out +
                            "big.txt\n"
                            "sub/plain.pdb: 2 records -> " +
                            out +
                            "plain (2).txt\n"
                            "8 documents: 3 converted, 4 errors, 1 needs a password.\n";
  const std::string reasons =
      "devantrel: locked.pdb: needs a password\n"
      "devantrel: " +
      found("broken") +
      ": The file holds only 8 bytes: too short to be a Palm database, "
      "whose header alone takes 78 bytes\n"
      "devantrel: " +
      found("foreign") +
      ": The file is a Palm database made by another application: creator "
      "'Xqzr', type 'Data'; Vantrel documents have the creator 'Vqzr'\n"
      "devantrel: missing.PDB: No such file or directory\n"
      "devantrel: folder.PDB: No such file or directory; folder exists but is not taken, as an "
      "input name that does not end in .pdb gets .PDB added\n";
  for (const char* jobs : {"-j1", "-j3", "-j16"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"-t", "out", jobs};
    args.insert(args.end(), docs.begin(), docs.end());
    ProcessResult r = devantrel(args);
    EXPECT_EQ(r.out, kBanner + lines + kDone);
    EXPECT_EQ(r.err, reasons);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(folderEntries(dir_.file("out")),
              (std::vector<std::string>{"big.txt", "plain (2).txt", "plain.txt"}));
    EXPECT_EQ(std::optional(readFile(dir_.file("out/plain.txt"))), singleRun("plain.pdb"));
    EXPECT_EQ(std::optional(readFile(dir_.file("out/plain (2).txt"))), singleRun("sub/plain.pdb"));
    EXPECT_EQ(std::optional(readFile(dir_.file("out/big.txt"))), singleRun("big.pdb"));
  }
}

// No output of a shelf is any input of it: the first document's output is
// the second's name as given, and is refused as over the input file.
TEST_F(Shelf, NoOutputOverAnInputOfTheRun) {
  put("a.pdb", smallDocument());
  const std::string earlier = "the second document's name as given";
  writeFile(dir_.file("a.txt"), earlier);
  ProcessResult r = devantrel({"-t", ".", "a.pdb", "a.txt"});
  EXPECT_EQ(r.out, kBanner + "a.pdb: Error: Can't create file ." + kSeparator +
                       "a.txt over the input file\n"
                       "a.txt: Error: Can't read file a.txt.PDB\n"
                       "2 documents: 2 errors.\n" +
                       kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("a.txt")), earlier);
}

// Each document's input is the one a single run opens for the same name:
// "a.pdb.pdb" opens "a.pdb", where the single run's ending is cut and no
// other added.
TEST_F(Shelf, EachInputIsTheOneASingleRunOpens) {
  put("a.pdb", twoLabels("the document a.pdb"));
  put("a.pdb.pdb", twoLabels("the document a.pdb.pdb"));
  put("b", twoLabels("the document b"));
  put("b.PDB", twoLabels("the document b.PDB"));
  std::filesystem::create_directory(pathOf(dir_.file("out")));
  ProcessResult r = devantrel({"-t", "out", "a.pdb.pdb", "b"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string a = readFile(dir_.file("out/a.pdb.txt"));
  EXPECT_EQ(a, singleRun("a.pdb.pdb"));
  EXPECT_NE(a.find("the document a.pdb\""), std::string::npos) << a;
  const std::string b = readFile(dir_.file("out/b.txt"));
  EXPECT_EQ(b, singleRun("b"));
  EXPECT_NE(b.find("the document b.PDB"), std::string::npos) << b;
}

// A folder that takes no new file: every document fails on its own line,
// and nothing is left behind.
TEST_F(Shelf, UnwritableFolder) {
  if (!readOnlyFoldersHold(dir_.path())) GTEST_SKIP() << "a read-only folder stops nothing here";
  put("a.pdb", smallDocument());
  put("b.pdb", smallDocument());
  std::filesystem::create_directory(pathOf(dir_.file("out")));
  std::filesystem::permissions(pathOf(dir_.file("out")), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
  ProcessResult r = devantrel({"-t", "out", "a.pdb", "b.pdb"});
  std::filesystem::permissions(pathOf(dir_.file("out")), std::filesystem::perms::owner_all);
  EXPECT_EQ(r.out, kBanner + "a.pdb: Error: Can't create file out" + kSeparator + "a.txt\n" +
                       "b.pdb: Error: Can't create file out" + kSeparator + "b.txt\n" +
                       "2 documents: 2 errors.\n" + kDone);
  EXPECT_EQ(r.err, "devantrel: out" + kSeparator + "a.txt: Permission denied\ndevantrel: out" +
                       kSeparator + "b.txt: Permission denied\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(folderEntries(dir_.file("out")).empty());
}

// The shell's list of documents given where a shelf was meant
// (devantrel *.pdb): the second document is refused as an output, kept as
// it was, and the reason points to -t. A shelf over a folder that holds a
// document under an output's name keeps it too.
TEST_F(Shelf, NoDocumentIsReplacedByAGlob) {
  const Bytes a = smallDocument(), b = lockedDocument(passwordHash), c = twoLabels("c");
  put("a.pdb", a);
  put("b.pdb", b);
  put("c.pdb", c);
  ProcessResult r = devantrel({"a.pdb", "b.pdb", "c.pdb"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file b.pdb\n" + kDone);
  EXPECT_EQ(r.err,
            "devantrel: b.pdb: is a Vantrel document; the folio source needs another name (to "
            "convert several documents: devantrel -t DIR DOC...)\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("b.pdb")), std::string(b.begin(), b.end()));
  // Two names: no hint.
  r = devantrel({"a.pdb", "b.pdb"});
  EXPECT_EQ(r.err,
            "devantrel: b.pdb: is a Vantrel document; the folio source needs another name\n");

  // A shelf whose folder holds a document under an output's name.
  std::filesystem::create_directory(pathOf(dir_.file("out")));
  put("out/a.txt", c);
  r = devantrel({"-t", "out", "a.pdb", "c.pdb"});
  EXPECT_EQ(r.out, kBanner + "a.pdb: Error: Can't create file out" + kSeparator + "a.txt\n" +
                       "c.pdb: 2 records -> out" + kSeparator + "c.txt\n" +
                       "2 documents: 1 converted, 1 error.\n" + kDone);
  EXPECT_EQ(r.err, "devantrel: out" + kSeparator +
                       "a.txt: is a Vantrel document; the folio source needs another name\n");
  EXPECT_EQ(readFile(dir_.file("out/a.txt")), std::string(c.begin(), c.end()));
}

// The one table of awkward names through -t: each run of the table is one
// shelf, whose lines name every output the core's naming gives, in order.
// A document that cannot be a file here is still named (the names come
// before any conversion) and fails as unreadable; each other one is
// converted into a file of the name its line shows.
TEST_F(Shelf, SharedTableOfAwkwardNames) {
  const Bytes document = smallDocument();
  for (const auto& run : readNamesTable()) {
    SCOPED_TRACE("SaveNamesTable.txt line " + std::to_string(run.front().line));
#ifdef _WIN32
    // The table's folder parts are '/' alone; devantrel.exe also takes
    // '\\' and a drive's ':' for one.
    if (std::any_of(run.begin(), run.end(), [](const TableCase& c) {
          return c.given.find_first_of(":\\") != std::string::npos;
        })) {
      continue;
    }
    const bool utf16 = true;
    // A device's name is no file there (making it would open the device),
    // and devantrel.exe does not open it as an input.
    auto device = [](const std::string& given) {
      return isWindowsDeviceName(lastPathPart(given, true));
    };
#else
    const bool utf16 = false;
    auto device = [](const std::string&) { return false; };
#endif
    ScratchFolder dir;
    std::filesystem::create_directory(pathOf(dir.file("out")));
    std::vector<std::string> args = {"devantrel", "-t", "out", "--"};
    std::string expected = kBanner;
    std::vector<std::string> written;
    size_t converted = 0;
    for (const TableCase& c : run) {
      std::string stem = c.given;
      bool ending = stem.size() > 4 && (stem.ends_with(".pdb") || stem.ends_with(".PDB") ||
                                        stem.ends_with(".Pdb") || stem.ends_with(".pDb"));
      if (ending) stem.resize(stem.size() - 4);
      // The file the document's name finds: itself, or with .PDB added.
      std::string file = ending ? c.given : c.given + ".PDB";
      bool made = false;
      if (!device(c.given)) {
        try {
          if (size_t slash = file.rfind('/'); slash != std::string::npos) {
            std::filesystem::create_directories(pathOf(dir.file(file.substr(0, slash))));
          }
          std::ofstream out(pathOf(dir.file(file)), std::ios::binary);
          out.write(reinterpret_cast<const char*>(document.data()),
                    static_cast<std::streamsize>(document.size()));
          made = static_cast<bool>(out);
        } catch (const std::filesystem::filesystem_error&) {
        }
      }
      args.push_back(c.given);
      const std::string& saved = utf16 ? c.savedOnWindows : c.saved;
      if (made) {
        expected += c.given + ": 1 record -> out" + kSeparator + saved + "\n";
        written.push_back(saved);
        ++converted;
      } else {
        expected += c.given + ": Error: Can't read file " + stem + ".PDB\n";
      }
    }
    const size_t errors = run.size() - converted;
    expected += std::to_string(run.size()) + (run.size() == 1 ? " document: " : " documents: ");
    if (converted > 0) expected += std::to_string(converted) + " converted";
    if (converted > 0 && errors > 0) expected += ", ";
    if (errors > 0) expected += std::to_string(errors) + (errors == 1 ? " error" : " errors");
    expected += ".\n";
    ProcessResult r = runProcess(DEVANTREL_EXE, args, "", dir.path());
    EXPECT_EQ(r.out, expected + kDone);
    for (const std::string& saved : written) {
      EXPECT_TRUE(std::filesystem::exists(pathOf(dir.file("out/" + saved)))) << saved;
    }
  }
}

}  // namespace
}  // namespace devantrel::testing
