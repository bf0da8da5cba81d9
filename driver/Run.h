// The command line's run: from the argument list and the console to the
// folio source file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "conversion/Conversion.h"
#include "io/Console.h"

namespace devantrel {

class CountedSink;

struct RunOptions {
  // The size of the byte reader's buffer; the fuzz target makes it small, so
  // that small documents reach every refill and buffer-edge path.
  size_t readBufferSize = ByteReader::kDefaultBufferSize;
  // Whether a writer thread writes the folio source beside the conversion
  // (OutputWriter). Only ever on an output written to a new file; by
  // default only for a document of kWriterThreadDocumentSize or more on a
  // machine of two or more CPUs.
  // The tests and the fuzz target force it on, so that small documents
  // take its road too.
  enum class WriterThread { kBySize, kAlways, kNever };
  WriterThread writerThread = WriterThread::kBySize;
  // Where a shelf (Shelf.h) shows how far it has come: standard error when
  // it is a terminal; none elsewhere, and in a front end with no such stream.
  ByteSink* progress = nullptr;
  // Where a shelf that a signal ends puts its summary so far, from the
  // signal watch's last step (OutputWatch.h): the process's standard output,
  // written with no memory taken and no lock. None in a run in process.
  ByteSink* signalSummary = nullptr;
  // The sink under the console's standard output, which counts the bytes
  // written: the summary so far counts the lines that reached it. None in
  // a run in process.
  CountedSink* shownOutput = nullptr;
};

// The smallest document that the writer thread writes for by default: below
// it the thread costs more than it saves (the objects shapes of
// bench/README.md).
inline constexpr uint64_t kWriterThreadDocumentSize = 16 * 1024 * 1024;

// Runs one conversion, or a shelf of them (Shelf.h) when the first argument
// is -t. `args` is the argument list with the invocation name
// first; typed lines come from `console.in` and all console text goes to
// `console.out`, which is flushed before the run returns. Returns the exit
// status: kExitSuccess, kExitFailure or kExitWrongPassword. Nothing is kept
// from one run to the next.
int run(std::span<const std::string> args, Console& console, const RunOptions& options = {});

}  // namespace devantrel
