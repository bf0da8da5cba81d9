// The names folio sources are saved under, the same in every front end: the
// command line's shelf mode (-t DIR) names each output so, and the web page
// each of its rows, both in the order the documents were given.
//
//   UniqueNames names;                       // one per run
//   for (const std::string& document : documents)
//     output = names.take(saveName(lastPathPart(document)));
//
// Names are UTF-8. Bytes that are not UTF-8 (a POSIX file name may hold any)
// are kept as they are, each as a character of its own, and each is its own
// key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace devantrel {

// What a file system counts a name's length in: POSIX file systems take 255
// bytes of UTF-8 in a name, Windows 255 UTF-16 code units.
enum class NameUnits : uint8_t { kUtf8Bytes, kUtf16Units };

// The most a saved name holds, in its file system's units, with its suffix:
// short enough that uniqueName's " (NN)" still fits in 255.
inline constexpr size_t kSaveNameLimit = 240;

// The part of `path` after its last separator: '/' always, and '\\' too when
// `backslashSeparates` (Windows). A path ending in a separator gives "".
std::string_view lastPathPart(std::string_view path, bool backslashSeparates);

// Whether Windows takes `name` (a file name with no folder part) for one of
// its devices: its part before the first dot, less its trailing spaces, is a
// stem Windows keeps for a device (below), in any letter case. Opening such
// a name opens the device, whatever the folder.
bool isWindowsDeviceName(std::string_view name);

// The name the folio source of a document is saved under, `documentName`
// being the document's file name with no folder part (lastPathPart). In turn:
//  - a final ".pdb", in any letter case, cut off ("a.pdb.pdb" gives
//    "a.pdb"); no other ending is cut;
//  - each character that file systems or browsers refuse, or that would hide
//    or reorder the name's letters, made '_': C0 controls, DEL, U+0080-U+009F,
//    the bidirectional formatting marks (U+061C, U+200E, U+200F,
//    U+202A-U+202E, U+2066-U+2069) and \ / : * ? " < > | ~;
//  - white space (JavaScript's: U+0020, U+00A0, U+1680, U+2000-U+200A,
//    U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF) cut from both ends, and
//    then every leading dot and white space (a name starting with a dot is
//    hidden, or refused);
//  - "document" when nothing is left;
//  - a stem Windows reserves for a device (CON, PRN, AUX, NUL, COM1-COM9,
//    LPT1-LPT9, COM¹-COM³, LPT¹-LPT³, CONIN$, CONOUT$), in any letter case,
//    as the name's part before its first dot less its trailing spaces,
//    followed by '_': "con.txt" gives "con_.txt", "NUL.tar.txt" "NUL_.tar.txt";
//  - `suffix` added;
//  - characters cut from the end of the stem (never inside one) until the
//    whole name is at most kSaveNameLimit in `units`.
// The web page saves under the same rules with kUtf8Bytes (its names never
// hold bytes that are not UTF-8, and are then within 240 UTF-16 units too).
std::string saveName(std::string_view documentName, NameUnits units = NameUnits::kUtf8Bytes,
                     std::string_view suffix = ".txt");

// How a file system that ignores letter case and Unicode normalisation sees
// a name: NFC, then full lower case (final sigma included), exactly as
// JavaScript's name.normalize('NFC').toLowerCase() gives it. "café" in NFC
// and in NFD, "Doc" and "doc" have one key.
std::string nameKey(std::string_view name);

// A name's key: nameKey, or the one a front end has of its own (the web page
// takes the browser's).
using NameKey = std::string (*)(std::string_view);

// The first name for `name` that `take` takes, trying in turn, from the
// `n`-th on: `name` itself (n = 1), then "STEM (N)ENDING" for N = 2, 3...,
// ENDING being `name` from its last dot (none when that dot is its first byte,
// or when it has none). `take(candidate)` is true when it took the
// candidate's key, false when a name taken before has that key. Sets `n` to
// the N of the name returned.
template <typename Take>
std::string firstNameTaken(std::string_view name, unsigned& n, Take take) {
  size_t dot = name.rfind('.');
  bool split = dot != std::string_view::npos && dot > 0;
  std::string_view stem = split ? name.substr(0, dot) : name;
  std::string_view ending = split ? name.substr(dot) : std::string_view();
  for (;; ++n) {
    std::string candidate(name);
    if (n > 1)
      candidate.assign(stem).append(" (").append(std::to_string(n)).append(")").append(ending);
    if (take(std::as_const(candidate))) return candidate;
  }
}

// Names made unique within one run: no two names taken have one key.
class UniqueNames {
 public:
  explicit UniqueNames(NameKey key = nameKey) : key_(key) {}

  // `name`, unless a name taken before has its key; then "STEM (N)ENDING"
  // for the first N from 2 whose key no name taken has (firstNameTaken).
  // Takes the key of the name it returns.
  std::string take(std::string_view name);

 private:
  NameKey key_;
  std::unordered_set<std::string> used_;
  // For each name given, the N of the name it was last given.
  std::unordered_map<std::string, unsigned> lastNumbers_;
};

// The saved names of `documentNames` (each with no folder part), in order:
// saveName of each, made unique by one UniqueNames with `key`.
std::vector<std::string> saveNames(std::span<const std::string> documentNames,
                                   NameUnits units = NameUnits::kUtf8Bytes, NameKey key = nameKey);

}  // namespace devantrel
