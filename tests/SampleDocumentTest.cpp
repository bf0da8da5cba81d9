// The example documents under examples/ are what the builder makes, and they
// convert to the folio sources checked in beside them.
#include <gtest/gtest.h>

#include "builder/DocumentBuilder.h"
#include "lock/HashConstants.h"
#include "lock/Password.h"
#include "tests/support/Process.h"

namespace devantrel::testing {
namespace {

const std::string kExamples = std::string(DEVANTREL_SOURCE_DIR) + "/examples";

TEST(SampleDocument, IsMadeByTheBuilder) {
  Bytes made = sampleDocument();
  EXPECT_EQ(readFile(kExamples + "/sample.pdb"), std::string(made.begin(), made.end()))
      << "run devantrel_make_sample examples/sample.pdb to make it again";
}

TEST(SampleDocument, ConvertsToTheCheckedInSource) {
  ScratchFolder dir;
  ProcessResult r = runProcess(
      DEVANTREL_EXE, {"devantrel", kExamples + "/sample.pdb", dir.file("sample.txt")}, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir.file("sample.txt")), readFile(kExamples + "/sample.txt"));
}

// The locked example holds the hash of its password under the built-in
// constants; a build with others cannot open it.
TEST(LockedSampleDocument, IsMadeByTheBuilder) {
  if (!kPasswordHashConstantsBuiltIn) GTEST_SKIP() << "built with other hash constants";
  Bytes made = lockedSampleDocument(passwordHash);
  EXPECT_EQ(readFile(kExamples + "/locked.pdb"), std::string(made.begin(), made.end()))
      << "run devantrel_make_sample --locked examples/locked.pdb to make it again";
}

// Its password as a user types it opens it, into the checked-in source; a
// wrong one leaves no output.
TEST(LockedSampleDocument, OpensWithItsPasswordOnly) {
  if (!kPasswordHashConstantsBuiltIn) GTEST_SKIP() << "built with other hash constants";
  struct Case {
    std::string typed;
    int status;
  };
  for (const Case& c : {Case{kLockedSamplePassword + "\n", 0}, Case{"Heron\n", 0},
                        Case{"egret\n", kWrongPasswordStatus}, Case{"", kWrongPasswordStatus}}) {
    SCOPED_TRACE(c.typed);
    ScratchFolder dir;
    ProcessResult r = runProcess(
        DEVANTREL_EXE, {"devantrel", kExamples + "/locked.pdb", dir.file("locked.txt")}, c.typed);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status == 0) {
      EXPECT_EQ(readFile(dir.file("locked.txt")), readFile(kExamples + "/locked.txt"));
    } else {
      EXPECT_FALSE(fileExists(dir.file("locked.txt")));
    }
  }
}

}  // namespace
}  // namespace devantrel::testing
