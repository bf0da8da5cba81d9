// Console texts that whole-run tests expect around what they check.
#pragma once

#include <string>

namespace devantrel::testing {

// The banner's first line, with the version the build gives the program.
inline const std::string kVersionLine = "Devantrel Version v" DEVANTREL_BANNER_VERSION "\n";
inline const std::string kBanner =
    kVersionLine +
    "   Skelvin disassembly utility\n"
    "   accompanying Vantrel for the 3Com Palm Computing Platform.\n\n";
inline const std::string kDone = "Done.  Choose 'Quit' from the 'File' menu to exit.\n";

// The prompts, as the run shows them: the input's name, the output's name
// and a locked document's password.
inline const std::string kAskInput = "Enter Name of Source database file (e.g. DataRef.PDB) -> ";
inline const std::string kAskOutput = "Enter Name text file to create (e.g. DataRef.TXT) -> ";
inline const std::string kPasswordPrompt = "Enter Password to unlock this doc: ";

}  // namespace devantrel::testing
