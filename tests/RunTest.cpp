// Whole runs of the command line in process, over documents made by the
// builder.
#include "driver/Run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/ConsoleIo.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel {
namespace {

using testing::Bytes;
using testing::kBanner;
using testing::kDone;

constexpr std::string_view kHeader =
    "#\n# Vantrel folio source file for 'Doc'\n# This file generated using Devantrel.\n#\n\n";

class RunTest : public ::testing::Test {
 protected:
  struct Result {
    std::string console;  // after the banner
    int status;
    std::string output;
    bool outputExists;
  };

  // Each run starts with no output, or with `earlier` as the output.
  Result convert(const Bytes& document, const std::string& typed = "",
                 const std::string& earlier = "") {
    std::filesystem::remove(testing::pathOf(scratch_.file("out.txt")));
    if (!earlier.empty()) testing::writeFile(scratch_.file("out.txt"), earlier);
    testing::writeFile(scratch_.file("doc.PDB"), std::string(document.begin(), document.end()));
    std::vector<std::string> args = {"devantrel", scratch_.file("doc.PDB"),
                                     scratch_.file("out.txt")};
    std::istringstream in(typed);
    StreamLineInput lines(in);
    StringSink sink;
    TextOutput out(sink);
    Console console{out, lines};
    int status = run(args, console);
    EXPECT_EQ(sink.text.substr(0, kBanner.size()), kBanner);
    std::string path = scratch_.file("out.txt");
    return {sink.text.substr(kBanner.size()), status, testing::readFile(path),
            testing::fileExists(path)};
  }

  testing::ScratchFolder scratch_;
};

// What the run makes of a conversion's outcome: the exit status, whether an
// output is left, and the closing line, which a wrong password leaves out.
// What each conversion writes is the conversion's own (ConversionTest.cpp).
TEST_F(RunTest, OutcomeGivesTheStatusTheOutputAndTheClosingLine) {
  struct Case {
    const char* rule;
    Bytes document;
    std::string typed;
    int status;
    bool outputExists;
    bool closingLine;
    std::string earlier = "";  // the output before the run
  };
  const Case cases[] = {
      {"converted", testing::recordsOfEveryTag(), "", 0, true, true},
      {"converted after the right password", testing::twoLocks(passwordHash),
       testing::kTwoLocksOpened, 0, true, true},
      {"not a Vantrel database: nothing converted, no output made", testing::foreignCreator(), "",
       1, false, true},
      {"a wrong password: the new file removed", testing::twoLocks(passwordHash), "wrong\n", -1,
       false, false},
      {"a wrong password: an earlier output kept as it was", testing::twoLocks(passwordHash),
       testing::kTwoLocksSecondWrong, -1, true, false, "earlier output"},
      {"nothing converted: an earlier output kept as it was", testing::foreignCreator(), "", 1,
       true, true, "earlier output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Result r = convert(c.document, c.typed, c.earlier);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.outputExists, c.outputExists);
    EXPECT_EQ(r.console.ends_with(kDone), c.closingLine);
    if (!c.earlier.empty() && c.status != 0) {
      EXPECT_EQ(r.output, c.earlier);
    }
    // Nothing is left beside the output.
    EXPECT_EQ(testing::folderEntries(scratch_.path()).size(), c.outputExists ? 2u : 1u);
  }
  EXPECT_TRUE(convert(testing::recordsOfEveryTag()).output.starts_with(kHeader));
}

}  // namespace
}  // namespace devantrel
