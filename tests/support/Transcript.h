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

}  // namespace devantrel::testing
