// One conversion of a Vantrel document into folio source, shared by every
// front end: the command line and the web page. It knows nothing of file
// names or platforms: the document comes from a ByteSource, the folio source
// goes to a TextOutput, and the console lines of the run (the found-database
// line, a progress line per record, the password prompts) to a Console.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "container/ByteReader.h"
#include "container/Container.h"
#include "conversion/Reason.h"
#include "io/Console.h"
#include "io/TextOutput.h"
#include "objects/ObjectHeader.h"

namespace devantrel {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;         // every road that prints "Error: ..."
inline constexpr int kExitWrongPassword = -1;  // seen by a shell as 255

enum class Outcome {
  kAccepted,       // the header read and the document taken as Vantrel's
  kConverted,      // every record converted
  kNotVantrel,     // the creator is not Vantrel's; nothing is printed
  kUnreadable,     // a read of the document failed; nothing is printed
  kWrongPassword,  // a PASSWORD object was not unlocked; its message is printed
  kUnwritable,     // the front end could not write the folio source out
};

// The console line of a document that is not Vantrel's.
inline constexpr std::string_view kNotVantrelLine =
    "Error: file is not a valid Vantrel Database.\n";

// Called after each record with the records done and the record count.
using Progress = std::function<void(int done, int count)>;

class Conversion {
 public:
  Conversion(ByteSource& source, Console& console,
             size_t readBufferSize = ByteReader::kDefaultBufferSize)
      : in_(source, readBufferSize), console_(console) {}
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Reads the database name, the container header and the record list, and
  // accepts the document when its creator is Vantrel's. When it is not,
  // found() tells what the document is, and nothing is printed.
  Outcome readHeader();
  // What readHeader() found a document that is not Vantrel's to be.
  const Finding& found() const { return found_; }
  // The record count read by readHeader(), as the found-database line shows it.
  int recordCount() const { return container_.recordCount; }

  // After readHeader() accepted the document: writes the header comment to
  // `output` and the found-database line to the console, then converts each
  // record in list order. Stops at a wrong password or a failed read. The
  // output is not flushed.
  Outcome convertRecords(TextOutput& output, const Progress& progress = {});

 private:
  // Converts one record; false when a wrong password ends the run.
  bool convertRecord(TextOutput& output, int index, uint32_t start);
  // Writes the progress line of record `index`: what was found, in pieces
  // (texts, and a type's keyword).
  template <class... Pieces>
  void putProgress(int index, const Pieces&... found);

  ByteReader in_;
  Console& console_;
  DatabaseName name_;
  ContainerHeader container_;
  std::vector<uint32_t> recordStarts_;
  ObjectHeader header_;  // zero at the start of the run, never cleared
  Finding found_;
};

// A whole conversion, for a front end with nothing to do between the two
// steps (the web page): reads the header and, when it is accepted, converts
// every record to `folio`, flushed at the end. A document that is not
// Vantrel's gets kNotVantrelLine on the console, and `found`, when given,
// what it was found to be.
Outcome convertDocument(ByteSource& source, Console& console, ByteSink& folio,
                        const Progress& progress = {}, Finding* found = nullptr);

}  // namespace devantrel
