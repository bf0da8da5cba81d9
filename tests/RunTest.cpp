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
    int status = run(args, console, options_);
    EXPECT_EQ(sink.text.substr(0, kBanner.size()), kBanner);
    std::string path = scratch_.file("out.txt");
    return {sink.text.substr(kBanner.size()), status, testing::readFile(path),
            testing::fileExists(path)};
  }

  testing::ScratchFolder scratch_;
  RunOptions options_;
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
  // Written by the run's own thread and by the writer thread alike.
  for (auto writerThread : {RunOptions::WriterThread::kNever, RunOptions::WriterThread::kAlways})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.rule);
      SCOPED_TRACE(writerThread == RunOptions::WriterThread::kAlways ? "writer thread" : "plain");
      options_.writerThread = writerThread;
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

// With no arguments at all, not even an invocation name (a start that
// macOS, the BSDs and older Linux allow), the names are asked for and the
// run ends with the closing line.
TEST_F(RunTest, NoArgumentsAtAllEndWithTheClosingLine) {
  testing::writeFile(scratch_.file("doc.PDB"), [] {
    Bytes doc = testing::smallDocument();
    return std::string(doc.begin(), doc.end());
  }());
  std::istringstream in(scratch_.file("doc") + "\n" + scratch_.file("out.txt") + "\n");
  StreamLineInput lines(in);
  StringSink sink;
  TextOutput out(sink);
  Console console{out, lines};
  EXPECT_EQ(run(std::span<const std::string>(), console, options_), kExitSuccess);
  EXPECT_TRUE(sink.text.ends_with("   0. Found object type LABEL\n" + kDone)) << sink.text;
  EXPECT_TRUE(testing::fileExists(scratch_.file("out.txt")));
}

// Typed lines that, at each prompt, first note the size of the new file
// the run writes: an entry of `folder` beside the document and the output,
// or, where the new file has no name yet, an open file of the process in
// that folder.
class WatchingInput final : public LineInput {
 public:
  WatchingInput(const std::string& typed, std::string folder)
      : typed_(typed), folder_(std::move(folder)) {}
  bool readLine(const TakePiece& takePiece) override {
    for (const std::string& name : testing::folderEntries(folder_)) {
      if (name == "doc.PDB" || name == "out.txt") continue;
      // Its size, as a new file may be shared with no reader.
      std::error_code error;
      seen.push_back(std::filesystem::file_size(testing::pathOf(folder_ + "/" + name), error));
    }
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (!target.starts_with(folder_ + "/") || target.ends_with("/doc.PDB")) continue;
      seen.push_back(std::filesystem::file_size(fd.path(), error));
    }
    return lines_.readLine(takePiece);
  }
  std::vector<size_t> seen;

 private:
  std::istringstream typed_;
  StreamLineInput lines_{typed_};
  std::string folder_;
};

// Whatever the writer thread was handed before a password prompt is in the
// new file while the prompt waits, as when the run's own thread writes it:
// here megabytes of text come before the prompt.
TEST_F(RunTest, ThePasswordPromptWaitsForTheWriterThread) {
  const std::string text(3 * 1024 * 1024 + 12345, 'x');
  testing::writeFile(scratch_.file("doc.PDB"), [&] {
    Bytes doc = testing::lockedDocument(passwordHash, text);
    return std::string(doc.begin(), doc.end());
  }());
  std::vector<std::string> args = {"devantrel", scratch_.file("doc.PDB"), scratch_.file("out.txt")};
  std::vector<size_t> seen[2];
  for (auto writerThread : {RunOptions::WriterThread::kNever, RunOptions::WriterThread::kAlways}) {
    bool threaded = writerThread == RunOptions::WriterThread::kAlways;
    SCOPED_TRACE(threaded ? "writer thread" : "plain");
    std::filesystem::remove(testing::pathOf(scratch_.file("out.txt")));
    WatchingInput lines(testing::kLockedPassword + "\n", scratch_.path());
    StringSink sink;
    TextOutput out(sink);
    Console console{out, lines};
    options_.writerThread = writerThread;
    EXPECT_EQ(run(args, console, options_), kExitSuccess);
    ASSERT_EQ(lines.seen.size(), 1u);
    EXPECT_GT(lines.seen[0], text.size() - 256 * 1024);
    seen[threaded] = lines.seen;
  }
  EXPECT_EQ(seen[0], seen[1]);
}

}  // namespace
}  // namespace devantrel
