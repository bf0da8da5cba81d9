// The sample document under examples/ is what the builder makes, and it
// converts to the folio source checked in beside it.
#include <gtest/gtest.h>

#include "builder/DocumentBuilder.h"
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

}  // namespace
}  // namespace devantrel::testing
