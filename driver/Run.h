// One conversion run: from the argument list and the console to the folio
// source file.
#pragma once

#include <span>
#include <string>

#include "objects/Console.h"

namespace devantrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;          // every road that prints "Error: ..."
inline constexpr int kExitWrongPassword = -1;   // seen by the shell as 255

// Runs one conversion. `args` is the argument list with the invocation name
// first; typed lines come from `console.in` and all console text goes to
// `console.out`, which is flushed before the run returns. Returns the exit
// status. Nothing is kept from one run to the next.
int run(std::span<const std::string> args, Console& console);

}  // namespace devantrel
