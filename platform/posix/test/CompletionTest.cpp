// The bash completion installed with the program: the first argument offers
// documents and folders, the second any file; a shelf's folder after -t
// offers folders, and its later arguments documents and folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/Process.h"

namespace devantrel::testing {
namespace {

// What the completion offers for the words typed so far (the last one being
// completed), sorted, one name a line.
std::string offered(const ScratchFolder& dir, const std::string& words) {
  std::string script = "source '" + std::string(DEVANTREL_BASH_COMPLETION) + "'\n";
  script += "COMP_WORDS=(devantrel " + words + ")\n";
  script += "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n";
  script += "_devantrel\n";
  script += "printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort\n";
  ProcessResult r = runProcess("/bin/bash", {"bash", "-c", script}, "", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(BashCompletion, FirstArgumentDocumentsSecondAnyFile) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash here";
  ScratchFolder dir;
  for (const char* name : {"doc.pdb", "Birds.PDB", "old.Pdb", "notes.txt", "pdb", "my doc.pdb"}) {
    writeFile(dir.file(name), "x");
  }
  std::filesystem::create_directory(dir.file("shelf"));
  struct Case {
    const char* words;  // after the program's name; the last is being completed
    const char* offered;
  };
  const Case cases[] = {
      {"''", "Birds.PDB\ndoc.pdb\nmy doc.pdb\nold.Pdb\nshelf\n"},
      {"d", "doc.pdb\n"},
      {"s", "shelf\n"},
      {"n", "\n"},
      {"--", "--help\n--target-directory=\n--version\n"},
      {"doc.pdb ''", "Birds.PDB\ndoc.pdb\nmy doc.pdb\nnotes.txt\nold.Pdb\npdb\nshelf\n"},
      {"doc.pdb n", "notes.txt\n"},
      {"doc.pdb out.txt ''", "\n"},
      // A shelf: folders after -t, then documents and folders, or options.
      {"-t ''", "shelf\n"},
      {"--target-directory s", "shelf\n"},
      {"--target-directory=s", "--target-directory=shelf\n"},
      {"-t shelf ''", "Birds.PDB\ndoc.pdb\nmy doc.pdb\nold.Pdb\nshelf\n"},
      {"-t shelf -", "--\n--jobs=\n-j\n"},
      {"-t shelf -j ''", "\n"},
      {"-t shelf -- -", "\n"},
      {"-t shelf doc.pdb o", "old.Pdb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(offered(dir, c.words), c.offered);
  }
}

}  // namespace
}  // namespace devantrel::testing
