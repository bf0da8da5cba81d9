// Whole conversions over memory: no files and no process, only the
// document's bytes, the typed lines and what the conversion writes.
#include "conversion/Conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "objects/TextScan.h"
#include "tests/support/GuardedBytes.h"

namespace devantrel {
namespace {

using testing::Bytes;

// The folio's opening for a document named 'Doc', so a test that compares the whole folio text
// needs a fixture of that name.
constexpr std::string_view kHeader =
    "#\n# Vantrel folio source file for 'Doc'\n# This file generated using Devantrel.\n#\n\n";

struct Converted {
  Outcome outcome;
  std::string console;
  std::string folio;
};

// Runs one document through convertDocument with a source, typed lines and sinks of its own, so no
// state passes from one call to the next. With `typed` left empty, the first line asked for is
// already past the end of the input.
Converted convert(const Bytes& document, const std::string& typed = "") {
  MemorySource source(document);
  std::istringstream in(typed);
  StreamLineInput lines(in);
  StringSink consoleSink, folio;
  TextOutput out(consoleSink);
  Console console{out, lines};
  Outcome outcome = convertDocument(source, console, folio);
  // convertDocument flushes only the folio output. Console text still held in `out` has to reach
  // consoleSink before its text is read below.
  out.flush();
  return {outcome, consoleSink.text, folio.text};
}

// The folio source of `document` read through a reader of `bufferSize`
// bytes, by the text scan `path`.
std::string folioThrough(const Bytes& document, size_t bufferSize, TextScanPath path) {
  EXPECT_TRUE(forceTextScan(path));
  MemorySource source(document);
  std::istringstream in;
  StreamLineInput lines(in);
  StringSink consoleSink, folio;
  TextOutput console(consoleSink), out(folio);
  Console io{console, lines};
  Conversion conversion(source, io, bufferSize);
  EXPECT_EQ(conversion.readHeader(), Outcome::kAccepted);
  EXPECT_EQ(conversion.convertRecords(out), Outcome::kConverted);
  out.flush();
  unforceTextScan();
  return folio.text;
}

// Fields and texts that the end of the reader's buffer cuts exactly, by
// every scan path that runs here: an inline reference whose seven bytes
// end the buffer; a header of 64 tab stops that ends one or two bytes past
// it, its last bytes passed over; a button text of 32 bytes with no NUL,
// the field after it not 0. (The asan preset reports any read past the
// buffer.)
TEST(Conversion, FieldsAtTheEndOfTheReadersBuffer) {
  struct Case {
    const char* edge;
    Bytes document;
    size_t bufferSize;
    std::string shown;  // in the folio source
  };
  const Case cases[] = {
      {"an inline reference's seven bytes end a 512-byte buffer",
       testing::textAtTheBufferEnd("ab@12345@cd", 512, 9), 512, "\"ab@ln12346cd\"\n"},
      {"an inline reference's seven bytes end the reader's own buffer",
       testing::textAtTheBufferEnd("ab@12345@cd", ByteReader::kDefaultBufferSize, 9),
       ByteReader::kDefaultBufferSize, "\"ab@ln12346cd\"\n"},
      {"64 tab stops, one byte past the reader's own buffer",
       testing::headerAtTheBufferEnd(testing::sixtyFourTabStops(), ByteReader::kDefaultBufferSize,
                                     253),
       ByteReader::kDefaultBufferSize, "\tPAGES 1 32 \n"},
      {"64 tab stops, two bytes past the reader's own buffer",
       testing::headerAtTheBufferEnd(testing::sixtyFourTabStops(), ByteReader::kDefaultBufferSize,
                                     252),
       ByteReader::kDefaultBufferSize, "\tPAGES 1 32 \n"},
      {"a button text of 32 bytes", testing::one(testing::fullButtonText()),
       ByteReader::kDefaultBufferSize, "\tBTEXT \"" + std::string(32, 'A') + "\"\n"},
  };
  for (const Case& c : cases) {
    const std::string plain = folioThrough(c.document, c.bufferSize, TextScanPath::kPlain);
    for (const TextScanPathEntry& entry : textScanPaths()) {
      if (!canRunTextScan(entry.path)) continue;
      SCOPED_TRACE(std::string(c.edge) + ", " + std::string(entry.name));
      const std::string folio = folioThrough(c.document, c.bufferSize, entry.path);
      EXPECT_NE(folio.find(c.shown), std::string::npos) << folio;
      EXPECT_EQ(folio, plain);
      // Read from a buffer that holds the whole document, nothing differs.
      EXPECT_EQ(folioThrough(c.document, c.document.size() + 64, entry.path), folio);
    }
  }
}

// An output sink that lends room ending where a page that cannot be
// touched begins, so that a write past the room faults at once in any
// build; it keeps the text filled in.
class GuardedLender final : public ByteSink {
 public:
  explicit GuardedLender(size_t size) : room_(size) {}
  bool usable() const { return !room_.bytes().empty(); }
  bool write(std::span<const char> bytes) override {
    text.append(bytes.data(), bytes.size());
    return true;
  }
  std::span<char> lend(size_t atLeast) override {
    std::span<uint8_t> room = room_.bytes();
    if (atLeast > room.size()) return {};
    return {reinterpret_cast<char*>(room.data()), room.size()};
  }
  bool fill(size_t count) override {
    text.append(reinterpret_cast<const char*>(room_.bytes().data()), count);
    return true;
  }
  std::string text;

 private:
  testing::GuardedBytes room_;
};

// The folio source of `document` written into `sink` through an output
// buffer of the program's own size.
void convertInto(const Bytes& document, ByteSink& sink) {
  MemorySource source(document);
  std::istringstream in;
  StreamLineInput lines(in);
  StringSink consoleSink;
  TextOutput console(consoleSink), out(sink);
  Console io{console, lines};
  Conversion conversion(source, io);
  ASSERT_EQ(conversion.readHeader(), Outcome::kAccepted);
  ASSERT_EQ(conversion.convertRecords(out), Outcome::kConverted);
  out.flush();
}

// Where the write that `edge` names begins in the folio source `folio`.
size_t edgeWriteIn(const std::string& folio, testing::OutputEdge edge) {
  using enum testing::OutputEdge;
  switch (edge) {
    case kStringOpening: return folio.rfind("\tDATABASE\n\t\t\"x\"\n");
    case kReferenceLine: return folio.rfind("\tDATABASE @ln");
    case kParameterLines: return folio.find("POPLIST ln0002\n") + 15;
    case kTextChunk: return folio.rfind("\tDATABASE\n\t\t\"\"\n\t\t\"") + 13;
  }
  return std::string::npos;
}

// Every write that can land near the end of the output's buffer asks for
// its room first: the opening of a string (a 16-byte block), a reference
// line with its label, an object's parameter lines, a chunk of a string's
// text (whose vector stores run past what it keeps), each placed by
// thousands of reference lines before it from just under the room it asks
// for to just over it, in the first buffer; a write past the room faults
// on the guard page (and the asan preset reports one past the program's
// own buffer). The chunk is written by every scan path that runs here.
TEST(Conversion, RoomAskedForNearTheOutputBufferEnd) {
  constexpr size_t kBuffer = 256 * 1024;
  // Most of the buffer is filled by a text of carriage returns first, the
  // last 40 KiB or so by reference lines.
  constexpr size_t kReturns = 44000;
  GuardedLender probe(kBuffer);
  if (!probe.usable()) GTEST_SKIP() << "the system gives no memory with a guard page";
  using enum testing::OutputEdge;
  struct Range {
    size_t from, to;  // bytes left in the buffer where the write begins
  };
  struct Case {
    const char* write;
    testing::OutputEdge edge;
    std::vector<Range> left;
    bool everyPath;
  };
  const Case cases[] = {
      {"a string's opening", kStringOpening, {{15, 48}}, false},
      {"a reference line", kReferenceLine, {{22, 48}}, false},
      {"parameter lines", kParameterLines, {{15, 48}, {1016, 1160}}, false},
      {"a chunk of text", kTextChunk, {{15, 32}, {20780, 20880}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    // Where the write begins with one reference line of 18 bytes before it
    // and no lead: each byte of lead, each line and each byte of the last
    // line moves it on by as much.
    StringSink plain;
    convertInto(testing::referencesBefore(c.edge, 0, 1, 18, kReturns), plain);
    const size_t base = edgeWriteIn(plain.text, c.edge);
    ASSERT_NE(base, std::string::npos);
    for (const Range& range : c.left) {
      for (size_t left = range.from; left <= range.to; ++left) {
        SCOPED_TRACE(std::to_string(left) + " bytes left");
        // The last line fits where it begins (a line asks for 40 bytes);
        // the last line is the write itself for a reference line.
        const size_t last = c.edge == kReferenceLine
                                ? 25
                                : std::clamp<size_t>(40 - std::min<size_t>(left, 40), 18, 25);
        const size_t lastPart = c.edge == kReferenceLine ? 0 : last - 18;
        const size_t rest = kBuffer - left - base - lastPart;
        const Bytes document =
            testing::referencesBefore(c.edge, rest % 18, 1 + rest / 18, last, kReturns);
        for (const TextScanPathEntry& entry : textScanPaths()) {
          if (!canRunTextScan(entry.path) || (!c.everyPath && entry.path != chosenTextScan())) {
            continue;
          }
          SCOPED_TRACE(std::string(entry.name));
          forceTextScan(entry.path);
          GuardedLender lender(kBuffer);
          convertInto(document, lender);
          unforceTextScan();
          // The write begins where it was placed, in the first buffer.
          const size_t at = edgeWriteIn(lender.text, c.edge);
          ASSERT_EQ(at, kBuffer - left);
        }
      }
    }
  }
}

TEST(Conversion, RecordsAreHandedOverByTag) {
  Converted c = convert(testing::recordsOfEveryTag());
  EXPECT_EQ(c.outcome, Outcome::kConverted);
  EXPECT_EQ(c.console,
            "Found database 'Doc', 7 records\n"
            "   0. Found object type WINDOW\n"
            "   1. Found TRES text resource\n"
            "   2. Found unknown object\n"
            "   3. Skipping Ombrisk image record\n"
            "   4. Found unknown object\n"
            "   5. Skipping Ombrisk image record\n"
            "   6. Found unknown object type 42\n");
  // Console lines count records from 0 and folio names from 1, so record 6 is ln0007. Records 2 to
  // 5 leave nothing in the folio, and the unknown object type leaves only a comment line.
  EXPECT_EQ(c.folio, std::string(kHeader) +
                         "WINDOW ln0001\n\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tTEXT\n\t\t\"Hi\"\n"
                         "TRES ln0002\n\tTEXT\n\t\t\"Res\"\n"
                         "# ln0007: unknown object type 42\n");
}

// Record lists that lead nowhere: every record reads as unknown, and a
// negative count visits none.
TEST(Conversion, RecordStartsPastTheEndAndOddCounts) {
  // These records get the unknown line and not the Ombrisk one because tags are compared as signed
  // numbers: a tag of 0xFFFFFFFF is -1, below 42, while as an unsigned number it would pass for an
  // image.
  const std::string threeUnknown =
      "Found database 'Doc', 3 records\n   0. Found unknown object\n"
      "   1. Found unknown object\n   2. Found unknown object\n";
  struct Case {
    const char* rule;
    Bytes document;
    std::string console;
  };
  const Case cases[] = {
      {"record starts at and past the end of the file", testing::recordStartsPastTheEnd(),
       threeUnknown},
      {"a negative record count", testing::negativeRecordCount(),
       "Found database 'Doc', -32768 records\n"},
      // Every entry of a list past the end reads as 0xFFFFFFFF.
      {"a record list that runs past the end of the file", testing::recordListPastTheEnd(),
       threeUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Converted r = convert(c.document);
    // Reading past the end is not a failed read: the run ends as converted, not as kUnreadable.
    // For the negative count the loop goes over an empty list of starts, so the count is printed
    // but no progress line follows.
    EXPECT_EQ(r.outcome, Outcome::kConverted);
    EXPECT_EQ(r.console, c.console);
    EXPECT_TRUE(r.folio.starts_with(kHeader));
  }
}

// The one object header is never cleared: a field a record does not carry
// keeps the last record's value. A version 4 header has no pages: it counts
// as on page 1 alone.
TEST(Conversion, ObjectHeaderCarriesFieldsAcrossRecords) {
  // The whole folio is compared, so a line too many fails as well: the first RECT's PAGES 3 must
  // not turn up again under the second.
  EXPECT_EQ(convert(testing::headerFieldsAcrossRecords()).folio,
            std::string(kHeader) +
                "RECT ln0001\n\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tSTYLE INVERTED \n\tPAGES 3 \n"
                "\tTEXT\n\t\t\"\"\n"
                "RECT ln0002\n\tX 0\n\tY 0\n\tW 0\n\tH 0\n\tTEXT\n\t\t\"\"\n");
}

// The console line, and what the document was found to be, read again
// from its start whatever the reader's buffer.
TEST(Conversion, NotAVantrelDatabase) {
  struct Case {
    const char* rule;
    Bytes document;
    Finding::Kind found;
  };
  // The 67 zeros fall short of the 78 bytes of a header and match no known kind, so they are found
  // too short before their content is judged.
  const Case cases[] = {
      {"another creator", testing::foreignCreator(), Finding::Kind::kOtherDatabase},
      {"a header of zeros", Bytes(67, 0), Finding::Kind::kTooShort},
      {"an empty file", Bytes{}, Finding::Kind::kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Converted r = convert(c.document);
    EXPECT_EQ(r.outcome, Outcome::kNotVantrel);
    EXPECT_EQ(r.console, "Error: file is not a valid Vantrel Database.\n");
    // Not even the header comment is written, since convertDocument returns before it creates the
    // folio's TextOutput.
    EXPECT_EQ(r.folio, "");
    // To find what the document is, readHeader() seeks back to 0 after reading the header and the
    // record count. The smallest and the default buffer must lead to the same finding.
    for (size_t bufferSize : {ByteReader::kMinBufferSize, ByteReader::kDefaultBufferSize}) {
      MemorySource source(c.document);
      std::istringstream in;
      StreamLineInput lines(in);
      StringSink consoleSink;
      TextOutput out(consoleSink);
      Console console{out, lines};
      Conversion conversion(source, console, bufferSize);
      EXPECT_EQ(conversion.readHeader(), Outcome::kNotVantrel);
      EXPECT_EQ(conversion.found().kind, c.found);
      EXPECT_EQ(reasonFor(conversion.found()),
                reasonFor(findWhatItIs(std::span<const uint8_t>(
                    c.document.data(), std::min(c.document.size(), kDatabaseHeaderSize)))));
      out.flush();
      // readHeader() prints nothing itself; the error line checked above comes from
      // convertDocument.
      EXPECT_EQ(consoleSink.text, "");
    }
  }
}

// A name of 32 characters fills its field and leaves no room for a NUL. The document is still
// accepted, as the NUL is looked for only when the creator is foreign.
TEST(Conversion, DatabaseNameWithoutNulIsShownWhole) {
  EXPECT_EQ(convert(testing::nameWithoutNul()).console,
            "Found database '" + std::string(32, 'Q') + "', 0 records\n");
}

TEST(Conversion, PasswordObjectsAskInTurn) {
  const Bytes doc = testing::twoLocks(passwordHash);
  const std::string prompt = "Enter Password to unlock this doc: ";
  // No line end follows the prompt in the captured text, so the next progress line, or the ending,
  // stands directly after it.
  const std::string firstLock =
      "Found database 'Doc', 3 records\n   0. Found object type LABEL\n"
      "   1. Found object type PASSWORD\n" +
      prompt;
  const std::string secondLock = "   2. Found object type PASSWORD\n" + prompt;

  Converted right = convert(doc, testing::kTwoLocksOpened);
  EXPECT_EQ(right.outcome, Outcome::kConverted);
  EXPECT_EQ(right.console, firstLock + secondLock);
  EXPECT_EQ(right.folio, std::string(kHeader) +
                             "LABEL ln0001\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"\"\n"
                             "PASSWORD ln0002\n\tTEXT\n\t\t\"one\"\n"
                             "PASSWORD ln0003\n\tTEXT\n\t\t\"two\"\n");

  struct Case {
    const char* rule;
    std::string typed;
    std::string console;
  };
  const std::string ending = "Password Incorrect.  Program ending.";
  // A wrong answer ends the run at that lock: when the first one fails, record 2 gets no progress
  // line. Input that has ended counts as a wrong answer.
  const Case cases[] = {
      {"the second lock wrong", testing::kTwoLocksSecondWrong, firstLock + secondLock + ending},
      {"the first lock wrong", "wrong\n", firstLock + ending},
      {"no answer at all", "", firstLock + ending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Converted wrong = convert(doc, c.typed);
    EXPECT_EQ(wrong.outcome, Outcome::kWrongPassword);
    EXPECT_EQ(wrong.console, c.console);
  }
}

// Without a known type, convertRecord returns before its password check. No line is typed here, so
// a prompt would show up as kWrongPassword.
TEST(Conversion, UnknownTypeOfTheLockNeverPrompts) {
  Converted c = convert(testing::lockOfUnknownType(passwordHash));
  EXPECT_EQ(c.outcome, Outcome::kConverted);
  EXPECT_EQ(c.console, "Found database 'Doc', 1 records\n   0. Found unknown object type 75\n");
}

}  // namespace
}  // namespace devantrel
