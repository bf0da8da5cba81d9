// Console texts that whole-run tests expect around what they check.
#pragma once

#include <string>

namespace devantrel::testing {

inline const std::string kBanner =
    "Devantrel Version v4.50.00\n   Skelvin disassembly utility\n"
    "   accompanying Vantrel for the 3Com Palm Computing Platform.\n\n";
inline const std::string kDone = "Done.  Choose 'Quit' from the 'File' menu to exit.\n";

}  // namespace devantrel::testing
