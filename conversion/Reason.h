// Why a file is not a Vantrel document, in the words every front end gives:
// the command line after "devantrel: NAME: " on standard error, the web page
// as the hint under its error line. Found from the file's first bytes alone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "container/Container.h"

namespace devantrel {

// The bytes of a Palm database's header, before its record list: a file
// shorter than this is no Palm database.
inline constexpr size_t kDatabaseHeaderSize = kRecordListOffset;

// The kinds of file known by their first bytes, in the order they are tried.
struct KnownKind {
  std::string_view magic;
  std::string_view name;
};
// clang-format off
inline constexpr std::array<KnownKind, 9> kKnownKinds = {{
    {"\x89PNG",         "a PNG picture"},
    {"\xff\xd8\xff",    "a JPEG picture"},
    {"GIF8",            "a GIF picture"},
    {"BM",              "a BMP picture"},
    {"%PDF",            "a PDF file"},
    {"PK\x03\x04",      "a zip archive"},
    {"\x1f\x8b",        "a gzip archive"},
    {"7z\xbc\xaf",      "a 7z archive"},
    {"Rar!",            "a RAR archive"},
}};
// clang-format on

// What a file that is not a Vantrel document was found to be.
struct Finding {
  enum class Kind : uint8_t {
    kNothing,        // no finding: the file was a Vantrel document, or unread
    kEmpty,          // no byte at all
    kKnownKind,      // one of kKnownKinds, by its first bytes
    kTooShort,       // shorter than a Palm database's header
    kOtherDatabase,  // a Palm database whose creator is not Vantrel's
    kText,           // no control bytes but tabs and line ends
    kNoDatabase,     // none of these
  };
  Kind kind = Kind::kNothing;
  size_t size = 0;                // kTooShort: the bytes the file holds
  std::string_view knownKind;     // kKnownKind: its name in kKnownKinds
  std::array<char, 4> creator{};  // kOtherDatabase: printable ASCII
  std::array<char, 4> type{};     // kOtherDatabase: printable ASCII
};

// What a file is, from `head`, its first kDatabaseHeaderSize bytes or all of
// it when it is shorter, tried in this order: empty, a Palm database of
// another application (a whole header, its name field ended by a NUL, a
// printable type and creator), a known kind, too short, text, none of these.
Finding findWhatItIs(std::span<const uint8_t> head);

// The reason for `finding`: a sentence that begins with a capital letter and
// ends without a full stop, as the system's own reasons do. Empty for
// kNothing.
std::string reasonFor(const Finding& finding);

}  // namespace devantrel
