// The command line's run: from the argument list and the console to the
// folio source file.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "conversion/Conversion.h"
#include "io/Console.h"

namespace devantrel {

struct RunOptions {
  // The size of the byte reader's buffer; the fuzz target makes it small, so
  // that small documents reach every refill and buffer-edge path.
  size_t readBufferSize = ByteReader::kDefaultBufferSize;
};

// Runs one conversion. `args` is the argument list with the invocation name
// first; typed lines come from `console.in` and all console text goes to
// `console.out`, which is flushed before the run returns. Returns the exit
// status: kExitSuccess, kExitFailure or kExitWrongPassword. Nothing is kept
// from one run to the next.
int run(std::span<const std::string> args, Console& console, const RunOptions& options = {});

}  // namespace devantrel
