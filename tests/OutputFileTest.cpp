// The output file of a run: outputs that cannot be written whole, that
// cannot be created, and that exist before the run. No run may lose the
// input or leave an incomplete output behind.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#endif

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "platform/Files.h"
#include "tests/support/Process.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

const std::string kHeader =
    "#\n# Vantrel folio source file for 'Roads'\n# This file generated using Devantrel.\n#\n\n";

class OutputFileTest : public ::testing::Test {
 protected:
  ProcessResult devantrel(const std::string& output, std::optional<uint64_t> fileSizeLimit = {}) {
    ProcessResult r =
        runProcess(DEVANTREL_EXE, {"devantrel", "doc", output}, "", dir_.path(), fileSizeLimit);
    EXPECT_TRUE(standardErrorFits(r)) << r.err;
    return r;
  }

  // Stores twoLabels(text, creator) as the input and returns its bytes.
  std::string putDocument(const std::string& text, const std::string& creator = "Vqzr") {
    Bytes bytes = twoLabels(text, creator);
    std::string stored(bytes.begin(), bytes.end());
    writeFile(dir_.file("doc.PDB"), stored);
    return stored;
  }

  ScratchFolder dir_;
};

const std::string kTwoLabels =
    "Found database 'Roads', 2 records\n"
    "   0. Found object type LABEL\n   1. Found object type LABEL\n";

TEST_F(OutputFileTest, DiskFullDeviceIsReportedAndKept) {
  if (kFullDevice == nullptr) GTEST_SKIP() << "no device here fails every write";
  const std::string full = kFullDevice;
  std::string stored = putDocument("first");
  ProcessResult r = devantrel(full);
  EXPECT_EQ(r.out, kBanner + kTwoLabels + "Error: Can't write file " + full + "\n" + kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(programError(r.err), "devantrel: " + full + ": No space left on device\n");
  EXPECT_TRUE(isDevice(full));
  EXPECT_EQ(readFile(dir_.file("doc.PDB")), stored);
}

TEST_F(OutputFileTest, FullFileSystemLeavesNoIncompleteOutput) {
  if (!kCanLimitFileSize) GTEST_SKIP() << "no file size limit for a process here";
  struct Case {
    const char* name;
    size_t textSize;  // of the first label's string
    uint64_t limit;   // file size limit of the run
  };
  // The output is written in large blocks: a short one fails when it is
  // closed, a long one while the records are still being walked. The run
  // starts with SIGXFSZ at its default action: it ignores the signal itself,
  // so the write fails instead of ending the process.
  const Case cases[] = {
      {"nothing fits", 10, 0},
      {"fails at the end", 2000, 1024},
      {"fails during the walk", 600 * 1024, 64 * 1024},
  };
  // With no output before the run none is left; an earlier one is kept.
  for (const Case& c : cases) {
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", an earlier output" : ""));
      if (kThreadSanitized && c.limit == 0) {
        // ThreadSanitizer's runtime writes a file as the process starts,
        // which a limit of 0 ends by SIGXFSZ before the program runs.
        std::cout << "skipped under ThreadSanitizer: " << c.name << "\n";
        continue;
      }
      std::string stored = putDocument(std::string(c.textSize, 'x'));
      if (earlier) writeFile(dir_.file("out.txt"), "old contents");
      ProcessResult r = devantrel("out.txt", c.limit);
      EXPECT_EQ(r.out, kBanner + kTwoLabels + "Error: Can't write file out.txt\n" + kDone);
      EXPECT_EQ(r.status, 1);
      // The failing write's own error, on whichever thread it was written.
      EXPECT_EQ(programError(r.err), "devantrel: out.txt: File too large\n");
      if (earlier) {
        EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
      } else {
        EXPECT_FALSE(fileExists(dir_.file("out.txt")));
      }
      EXPECT_EQ(folderEntries(dir_.path()).size(), earlier ? 2u : 1u);
      EXPECT_EQ(readFile(dir_.file("doc.PDB")), stored);
      std::filesystem::remove(dir_.file("out.txt"));
    }
  }
  // The same limit with room enough: the output is written whole.
  putDocument("first");
  ProcessResult r = devantrel("out.txt", 1024);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(readFile(dir_.file("out.txt")).starts_with(kHeader));
}

TEST_F(OutputFileTest, OutputThatMayNotBeWritten) {
  if (!readOnlyFilesHold(dir_.path())) {
    GTEST_SKIP() << "permissions do not stop writes by root";
  }
  using std::filesystem::perms;
  std::string stored = putDocument("first");
  writeFile(dir_.file("readonly.txt"), "kept");
  const perms readable = perms::owner_read | perms::group_read | perms::others_read;
  std::filesystem::permissions(pathOf(dir_.file("readonly.txt")), readable);
  std::vector<std::string> outputs = {"readonly.txt"};
  // A folder's read-only attribute stops nothing on Windows.
  if (readOnlyFoldersHold(dir_.path())) {
    std::filesystem::create_directory(dir_.file("locked"));
    std::filesystem::permissions(pathOf(dir_.file("locked")), readable | perms::owner_exec |
                                                                  perms::group_exec |
                                                                  perms::others_exec);
    outputs.push_back("locked/out.txt");
  }
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    ProcessResult r = devantrel(output);
    EXPECT_EQ(r.out, kBanner + "Error: Can't create file " + output + "\n" + kDone);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_FALSE(fileExists(dir_.file("locked/out.txt")));
  EXPECT_EQ(readFile(dir_.file("readonly.txt")), "kept");
  EXPECT_EQ(readFile(dir_.file("doc.PDB")), stored);
}

// An existing output is replaced by a run that converts, and kept whole by
// one that converts nothing: a typo in the input name, or a file that is not
// a Vantrel database.
TEST_F(OutputFileTest, ExistingOutputIsReplacedOnlyByAConversion) {
  struct Case {
    const char* name;
    bool validDocument;
    int status;
    std::string output;  // after the run
  };
  const Case cases[] = {
      {"converted", true, 0,
       kHeader + "LABEL ln0001\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"first\"\n"
                 "LABEL ln0002\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"second\"\n"},
      {"not a Vantrel database", false, 1, std::string(4096, '#')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored = putDocument("first", c.validDocument ? "Vqzr" : "Xqzr");
    // Longer than the new output, so that a tail left over would show.
    writeFile(dir_.file("out.txt"), std::string(4096, '#'));
    ProcessResult r = devantrel("out.txt");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(readFile(dir_.file("out.txt")), c.output);
    EXPECT_EQ(readFile(dir_.file("doc.PDB")), stored);
  }
  writeFile(dir_.file("out.txt"), "old contents");
  ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", "missing", "out.txt"}, "", dir_.path());
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file missing.PDB\n" + kDone);
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
}

// A Vantrel document is never replaced by a folio source, whichever way its
// name came (two names, a typed name): the run refuses it and says why, and
// the document is kept. A Palm database of another creator is an output as
// any file is, and so is a document the run cannot read (mode 0222, where
// permissions stop this process); the output that is the input is told as
// that first.
TEST_F(OutputFileTest, AVantrelDocumentIsNeverReplaced) {
  using std::filesystem::perms;
  const std::string refused =
      "devantrel: out.pdb: is a Vantrel document; the folio source needs another name\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string typed;
    const char* creator;  // of the output there before
    bool writeOnly;       // the output's mode 0222
  };
  const Case cases[] = {
      {"two names", {"devantrel", "doc", "out.pdb"}, "", "Vqzr", false},
      {"a typed name", {"devantrel"}, "doc\nout.pdb\n", "Vqzr", false},
      {"another creator", {"devantrel", "doc", "out.pdb"}, "", "Xqzr", false},
      {"mode 0222", {"devantrel", "doc", "out.pdb"}, "", "Vqzr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stored = putDocument("first");
    Bytes before = twoLabels("kept", c.creator);
    std::filesystem::remove(pathOf(dir_.file("out.pdb")));
    writeFile(dir_.file("out.pdb"), std::string(before.begin(), before.end()));
    if (c.writeOnly) {
      std::filesystem::permissions(pathOf(dir_.file("out.pdb")),
                                   perms::owner_write | perms::group_write | perms::others_write);
    }
    // Where this process reads a file of mode 0222 anyway (root), so does
    // the run, and it is refused as any document is.
    const bool read = !c.writeOnly || std::ifstream(pathOf(dir_.file("out.pdb"))).good();
    const bool keeps = read && std::string_view(c.creator) == "Vqzr";
    ProcessResult r = runProcess(DEVANTREL_EXE, c.args, c.typed, dir_.path());
    std::filesystem::permissions(pathOf(dir_.file("out.pdb")), perms::owner_all);
    EXPECT_EQ(readFile(dir_.file("doc.PDB")), stored);
    if (keeps) {
      EXPECT_TRUE(r.out.ends_with("Error: Can't create file out.pdb\n" + kDone)) << r.out;
      EXPECT_EQ(programError(r.err), refused);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(readFile(dir_.file("out.pdb")) == std::string(before.begin(), before.end()));
      EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.pdb"}));
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(readFile(dir_.file("out.pdb")).starts_with(kHeader));
    }
  }
  // The output that is the input: told as that, not as a document.
  putDocument("first");
  ProcessResult r = devantrel("doc.PDB");
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file doc.PDB over the input file\n" + kDone);
  EXPECT_EQ(r.status, 1);
}

// Sets the test hook of the output's roads for the runs this process
// starts; empty: unset.
void setRoadHook(const char* roads) {
#ifdef _WIN32
  SetEnvironmentVariableA("DEVANTREL_OUTPUT_ROAD", *roads != '\0' ? roads : nullptr);
#else
  if (*roads != '\0') {
    ::setenv("DEVANTREL_OUTPUT_ROAD", roads, 1);
  } else {
    ::unsetenv("DEVANTREL_OUTPUT_ROAD");
  }
#endif
}

// The test hook that forces the output's roads is read by the program the
// tests run only: the program that is shipped (packaged in the .deb and the
// zip) renames over an existing output where the hook asks for a copy-in,
// and the output is then a new file.
TEST_F(OutputFileTest, TheShippedProgramIgnoresTheTestHook) {
  putDocument("first");
  struct Case {
    const char* name;
    const char* program;
    bool copiedInto;
  };
  const Case cases[] = {
      {"the program the tests run", DEVANTREL_EXE, true},
      {"the program that is shipped", DEVANTREL_SHIPPED_EXE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("out.txt"), "earlier");
    const std::optional<FileId> before = fileIdOf(dir_.file("out.txt"));
    ASSERT_TRUE(before.has_value());
    setRoadHook("copy");
    ProcessResult r = runProcess(c.program, {"devantrel", "doc", "out.txt"}, "", dir_.path());
    setRoadHook("");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(dir_.file("out.txt")).starts_with(kHeader));
    EXPECT_EQ(fileIdOf(dir_.file("out.txt")) == before, c.copiedInto);
  }
}

}  // namespace
}  // namespace devantrel::testing
