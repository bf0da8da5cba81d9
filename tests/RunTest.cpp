// Whole runs in process, over documents made by the builder.
#include "driver/Run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "lock/Password.h"
#include "platform/ConsoleIo.h"
#include "tests/builder/DocumentBuilder.h"
#include "tests/builder/Fixtures.h"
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

  Result convert(const Bytes& document, const std::string& typed = "") {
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

TEST_F(RunTest, RecordsAreHandedOverByTag) {
  Result r = convert(testing::recordsOfEveryTag());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            "Found database 'Doc', 7 records\n"
            "   0. Found object type WINDOW\n"
            "   1. Found TRES text resource\n"
            "   2. Found unknown object\n"
            "   3. Skipping Ombrisk image record\n"
            "   4. Found unknown object\n"
            "   5. Skipping Ombrisk image record\n"
            "   6. Found unknown object type 42\n" +
                std::string(kDone));
  EXPECT_EQ(r.output, std::string(kHeader) +
                          "WINDOW ln0001\n\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tTEXT\n\t\t\"Hi\"\n"
                          "TRES ln0002\n\tTEXT\n\t\t\"Res\"\n"
                          "# ln0007: unknown object type 42\n");
}

TEST_F(RunTest, RecordStartsPastTheEndAndOddCounts) {
  Result r = convert(testing::recordStartsPastTheEnd());
  EXPECT_EQ(r.console,
            "Found database 'Doc', 3 records\n   0. Found unknown object\n"
            "   1. Found unknown object\n   2. Found unknown object\n" +
                std::string(kDone));

  r = convert(testing::negativeRecordCount());
  EXPECT_EQ(r.console, "Found database 'Doc', -32768 records\n" + std::string(kDone));
  EXPECT_EQ(r.output, kHeader);

  // A record list that runs past the end of the file: every entry reads as
  // 0xFFFFFFFF, so every record is unknown.
  r = convert(testing::recordListPastTheEnd());
  EXPECT_EQ(r.console,
            "Found database 'Doc', 3 records\n   0. Found unknown object\n"
            "   1. Found unknown object\n   2. Found unknown object\n" +
                std::string(kDone));
}

// A version 4 header has no pages: it counts as on page 1 alone.
TEST_F(RunTest, ObjectHeaderCarriesFieldsAcrossRecords) {
  Result r = convert(testing::headerFieldsAcrossRecords());
  EXPECT_EQ(r.output, std::string(kHeader) +
                          "RECT ln0001\n\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tSTYLE INVERTED \n\tPAGES 3 \n"
                          "\tTEXT\n\t\t\"\"\n"
                          "RECT ln0002\n\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tTEXT\n\t\t\"\"\n");
}

// A run that converts nothing never creates the output.
TEST_F(RunTest, NotAVantrelDatabase) {
  for (Bytes bytes : {testing::foreignCreator(), Bytes(67, 0), Bytes{}}) {
    Result r = convert(bytes);
    EXPECT_EQ(r.console, "Error: file is not a valid Vantrel Database.\n" + std::string(kDone));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.outputExists);
  }
}

TEST_F(RunTest, DatabaseNameWithoutNulIsShownWhole) {
  Result r = convert(testing::nameWithoutNul());
  EXPECT_EQ(r.console,
            "Found database '" + std::string(32, 'Q') + "', 0 records\n" + std::string(kDone));
}

TEST_F(RunTest, PasswordObjectsAskInTurn) {
  const Bytes doc = testing::twoLocks(passwordHash);
  const std::string prompt = "Enter Password to unlock this doc: ";
  const std::string lines =
      "Found database 'Doc', 3 records\n   0. Found object type LABEL\n"
      "   1. Found object type PASSWORD\n" +
      prompt;

  Result right = convert(doc, testing::kTwoLocksOpened);
  EXPECT_EQ(right.status, 0);
  EXPECT_EQ(right.console,
            lines + "   2. Found object type PASSWORD\n" + prompt + std::string(kDone));
  EXPECT_EQ(right.output, std::string(kHeader) +
                              "LABEL ln0001\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"\"\n"
                              "PASSWORD ln0002\n\tTEXT\n\t\t\"one\"\n"
                              "PASSWORD ln0003\n\tTEXT\n\t\t\"two\"\n");

  // A wrong password leaves the earlier output as it was, and nothing beside it.
  for (const std::string& typed :
       {testing::kTwoLocksSecondWrong, std::string("wrong\n"), std::string()}) {
    SCOPED_TRACE(typed);
    Result wrong = convert(doc, typed);
    EXPECT_EQ(wrong.status, -1);
    EXPECT_EQ(wrong.output, right.output);
    EXPECT_EQ(testing::folderEntries(scratch_.path()),
              (std::vector<std::string>{"doc.PDB", "out.txt"}));
    std::string expected = lines;
    if (typed.starts_with("first")) {
      expected += "   2. Found object type PASSWORD\n" + prompt;
    }
    EXPECT_EQ(wrong.console, expected + "Password Incorrect.  Program ending.");
  }
}

TEST_F(RunTest, UnknownTypeOfTheLockNeverPrompts) {
  Result r = convert(testing::lockOfUnknownType(passwordHash));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, "Found database 'Doc', 1 records\n   0. Found unknown object type 75\n" +
                           std::string(kDone));
}

}  // namespace
}  // namespace devantrel
