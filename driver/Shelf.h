// A shelf: many documents converted in one run into one folder,
//   devantrel -t DIR [-j N | -jN | --jobs=N] [--] DOC...
// each on the file roads of a single run, several at once, the console
// telling of each document on a line of its own in the order given.
#pragma once

#include <span>
#include <string>

#include "driver/Run.h"

namespace devantrel {

// Whether the first argument asks for a shelf: exactly -t or
// --target-directory, or --target-directory=DIR. Any other first argument
// keeps its meaning, so a document named -t is reached as ./-t.
bool isShelf(std::span<const std::string> args);

// Runs a shelf: the banner, a line for each document, the summary. Returns
// kExitSuccess when every document was converted, else kExitFailure; the
// caller puts the closing line.
int runShelf(std::span<const std::string> args, Console& console, const RunOptions& options);

}  // namespace devantrel
