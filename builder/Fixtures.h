// The catalogue of fixtures: the documents that the tests and the fuzz seeds
// share, each made once here by the document builder and named for what it
// holds. The tests keep the folio text they expect beside them; only the
// making of the documents lives here.
//
// Like the builder, the catalogue knows the format from the outside: it
// links nothing of the program, so a fault in the program's tables or
// layout cannot creep into the fixtures and hide itself. The one fact it
// takes from the program is the password hash, which a build may configure:
// a locked document is given the hash function by its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/DocumentBuilder.h"

namespace devantrel::testing {

// Object type codes, named by their keywords. Codes 24 to 30 are unused.
enum TypeCode : int16_t {
  kList = 0,
  kPopList = 1,
  kWindow = 2,
  kPopWindow = 3,
  kOutline = 4,
  kCheckMark = 5,
  kGoto = 6,
  kLabel = 7,
  kImage = 8,
  kRect = 9,
  kTxRes = 10,
  kPassword = 11,
  kTres = 12,
  kPopEdit = 13,
  kPopImage = 14,
  kCheckList = 15,
  kEditWindow = 16,
  kGraffiti = 17,
  kPopMerge = 18,
  kPrintMerge = 19,
  kMath = 20,
  kSetPage = 21,
  kPopOutline = 22,
  kTable = 23,
  kPopTable = 31,
  kRandom = 32,
  kYear = 33,
  kMonth = 34,
  kDay = 35,
  kHour = 36,
  kMinute = 37,
  kInput = 38,
  kDraw = 39,
  kPopDraw = 40,
  kPopFind = 41,
  // The first code past the vocabulary: an object of no known type.
  kFirstUnknownType = 42,
};

// The lowest record tag, as a signed number, that is taken for an image
// record of the paint application.
inline constexpr uint8_t kLowestImageTag = 42;

// The style flags the fixtures set, named by their keywords.
enum StyleFlag : uint32_t {
  kInverted = 1u << 0,
  kNoBorder = 1u << 3,
  kRoundBorder = 1u << 5,
  kNoScroll = 1u << 17,
  kButtonSelect = 1u << 19,
};

// The lock's hash of a typed line (passwordHash of the program under test).
using PasswordHashOf = uint16_t (*)(std::string_view line);

// An object of `type` holding `strings`, every other field at its default.
ObjectSpec object(int16_t type, std::vector<std::string> strings = {});

// A PASSWORD object holding `strings`, locked with `password`.
ObjectSpec lockedBy(PasswordHashOf hash, std::string_view password,
                    std::vector<std::string> strings = {});

// A database named "Doc" holding the one object `fields`.
Bytes one(const ObjectSpec& fields);

// The first `n` bytes of `bytes`: a file cut short.
Bytes truncated(Bytes bytes, size_t n);

// --- Documents of the whole run

// "Small": one LABEL holding "Hello".
Bytes smallDocument();

// "Roads": two LABELs, the first holding `first`, the second "second"; with
// another `creator` it is no Vantrel document.
Bytes twoLabels(const std::string& first, const std::string& creator = "Vqzr");

// "Doc": a record of each kind of tag: a WINDOW holding "Hi", a text
// resource "Res", the tags just below and at kLowestImageTag, a tag with its
// top bit set, an image record of the paint application, and an object of
// type kFirstUnknownType.
Bytes recordsOfEveryTag();

// "Doc": two text resources whose list entries give starts of 2^31 - 1 and
// 2^31, and an empty record, which starts at the end of the file.
Bytes recordStartsPastTheEnd();

// "Doc": a text resource with a stored record count of 0x8000.
Bytes negativeRecordCount();

// "Doc": no records but a stored count of 3, so the list runs past the end.
Bytes recordListPastTheEnd();

// "Doc": an inverted RECT holding "" on page 3, then the same RECT not
// inverted in a version 4 header, which stores no pages.
Bytes headerFieldsAcrossRecords();

// A database of no records whose creator is "Xqzr", not a Vantrel document.
Bytes foreignCreator();

// A database of no records whose 32-byte name is all "Q", with no NUL.
Bytes nameWithoutNul();

// "Doc": a LABEL holding "", then two PASSWORD objects holding "one" and
// "two", locked with "first" and "second".
Bytes twoLocks(PasswordHashOf hash);
// Lines that open both locks: the hash passes over spaces and case.
inline const std::string kTwoLocksOpened = "F I R S T\nSecond";
// Lines that open the first lock only: its password typed at both.
inline const std::string kTwoLocksSecondWrong = "first\nfirst\n";

// "Locked": a text resource `first`, a PASSWORD object locked with
// kLockedPassword, and a text resource "after".
Bytes lockedDocument(PasswordHashOf hash, const std::string& first = "first");
inline const std::string kLockedPassword = "open sesame";

// "Doc": a PASSWORD object holding "t", locked with "x", whose type code
// has bit 6 set as well (75).
Bytes lockOfUnknownType(PasswordHashOf hash);

// "Doc": a WINDOW whose one string "runs on" loses its NUL to the end of
// the file.
Bytes unterminatedString();

// "Doc": a LIST holding "x" with its last 100 bytes cut off, so the file
// ends inside the object header.
Bytes headerCutShort();

// --- Objects, for documents of one object (one()) and for records

// A LIST holding "a\tb": three tab stops at 10, 30 and 60, stored inline.
ObjectSpec threeInlineTabStops();
// A LIST holding "": two tab stops, each 30000 after the one before.
ObjectSpec tabStopsThatWrap();
// A LIST holding "": a tab count of -3 over the inline words 4 and 4.
ObjectSpec negativeTabCount();
// A LIST holding "": ten tab stops, 5 to 50, stored as the list after maxVal.
ObjectSpec tenListedTabStops();
// A LIST holding "": a tab count of 70 over a list of 70 differences of 1.
ObjectSpec seventyTabStops();
// Tab lists that take a header to or past the most bytes one keeps, for
// the edges of the reader's buffer. A LIST holding "" on pages 1 and 32:
// sixty-four listed stops, 1 to 64; two hundred listed differences of 1;
// and a stored tab count of 32767 over two hundred listed differences of 1,
// the rest of the list being whatever follows the record.
ObjectSpec sixtyFourTabStops();
ObjectSpec twoHundredTabStops();
ObjectSpec tabCountOf32767();
// "Doc": the one object `fields`, placed so that a reader whose first
// buffer holds the input's first `bufferSize` bytes has `left` bytes of the
// header after its tag in it (bufferSize - left - 4 must lie past the list).
Bytes headerAtTheBufferEnd(const ObjectSpec& fields, uint32_t bufferSize, uint32_t left);
// "Doc": the one text resource `text`, placed so that a reader whose first
// buffer holds the input's first `bufferSize` bytes has `left` bytes of the
// text in it.
Bytes textAtTheBufferEnd(std::string_view text, uint32_t bufferSize, uint32_t left);
// A GOTO whose button text fills its 32 bytes with "A", no NUL among them,
// and whose next field, RECORD, holds "AA" (16705).
ObjectSpec fullButtonText();
// The write of the folio source that a document of
// referencesBefore() places after its reference lines.
enum class OutputEdge : uint8_t {
  kStringOpening,   // the opening of a text string, written as a 16-byte block
  kReferenceLine,   // the last reference line itself, with its label
  kParameterLines,  // a POPLIST's parameter lines, every one at its longest
  kTextChunk,       // the first chunk of a text of carriage returns, its blocks unaligned
};
// "Doc": an IMAGE whose strings, written on DATABASE lines, are a text of
// `leadReturns` carriage returns (five bytes each as written) and `lead`
// more bytes, then `references` reference strings (at least one), each
// written as a line of 18 bytes but the last, of 18 to 25 bytes by
// `lastLength`; then the write that `edge` names. Thousands of references
// fill the output's buffer close to its end, a line at a time, so that the
// write after them lands a chosen number of bytes before that end.
Bytes referencesBefore(OutputEdge edge, size_t lead, size_t references, size_t lastLength,
                       size_t leadReturns = 0);
// A POPIMAGE holding "Pictures": two tab stops over the inline words 40
// and 50, which are also its SX and SY.
ObjectSpec popImageWithTabStops();

// A LABEL holding strings of every kind: empty; with a tab, a CR, an LF and
// a byte above 127; references to 12, to " \t-5", with no number and with a
// number past 32 bits; "!x"; and inline references with their near misses.
ObjectSpec stringsOfEveryKind();
// A GOTO of a stored string count of -2 holding "!@3" and "more", whose
// button text fills its 32 bytes with "B".
ObjectSpec negativeStringCount();
// An IMAGE showing record 6 of "MarshPictures".
ObjectSpec imageOfADatabase();
// A MATH of cycle 0x82 holding "!@3".
ObjectSpec mathOfAReference();

}  // namespace devantrel::testing
