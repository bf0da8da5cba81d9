// The file roads of one document on the command line, from its names to its
// output, shared by a single run and a shelf (Shelf.h). A single run takes
// them with its console; a shelf with a console of each document's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "driver/Run.h"
#include "platform/Files.h"

namespace devantrel {

inline constexpr std::string_view kBanner =
    "Devantrel Version v" DEVANTREL_BANNER_VERSION
    "\n"
    "   Skelvin disassembly utility\n"
    "   accompanying Vantrel for the 3Com Palm Computing Platform.\n\n";
inline constexpr std::string_view kClosingLine =
    "Done.  Choose 'Quit' from the 'File' menu to exit.\n";

struct Names {
  std::string given;   // the input name as given, before its ending was cut or added
  std::string input;   // the input name after normalisation
  std::string output;  // the output name, as given
};

// The input name of a name given on the command line: a final ".PDB" in
// any letter case cut off, then ".PDB" added unless the name still ends in
// it ("a.pdb.pdb" opens "a.pdb"), as the single run's command-line road.
std::string commandLineInput(const std::string& given);

// How a run's roads ended: the kind of ending, the name its console line
// shows, and for standard error the name of the file the reason is about and
// the reason; and what the document was: its stored record count and the
// size of the input read.
struct Ending {
  // The kinds of ending, each with its console line.
  enum class Kind {
    kConverted,      // nothing to tell
    kNoName,         // "Error: No file name given."
    kUnreadable,     // "Error: Can't read file" with the input name
    kNotVantrel,     // "Error: file is not a valid Vantrel Database."
    kNotCreated,     // "Error: Can't create file" with the output name
    kOverTheInput,   // the same, " over the input file"
    kUnwritable,     // "Error: Can't write file" with the output name
    kWrongPassword,  // the lock has printed its message
  };

  Kind kind = Kind::kConverted;
  std::string shown;
  std::string name;
  std::string reason;
  int records = 0;
  uint64_t bytes = 0;
  // Whether the output was refused as an existing Vantrel document.
  bool overADocument = false;
};

struct FileIdHash {
  size_t operator()(const FileId& id) const noexcept {
    return std::hash<uint64_t>()(id.device * 0x9E3779B97F4A7C15u ^ id.index);
  }
};
// Files that no output may be: the inputs of every document of a shelf.
using FileIdSet = std::unordered_set<FileId, FileIdHash>;

// The file roads around one conversion. The input is found, opened and
// accepted before the output is created, so a run that converts nothing
// never creates or empties an output. The ending names the file the
// reason is about: the input as it was found, or the output. An output
// that designates a file of `otherInputs` is refused as over the input.
Ending convertFiles(const Names& names, Console& console, const RunOptions& options,
                    const FileIdSet* otherInputs = nullptr);

// The console line of a road that prints "Error: ...", without its line
// end; empty for the others.
std::string errorLine(const Ending& ending);

}  // namespace devantrel
