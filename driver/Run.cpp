#include "driver/Run.h"

#include <string_view>
#include <thread>
#include <utility>

#include "conversion/SaveNames.h"
#include "conversion/ShownNames.h"
#include "driver/OutputWriter.h"
#include "driver/Roads.h"
#include "driver/Shelf.h"
#include "platform/Files.h"
#include "platform/Names.h"
#include "platform/OutputFile.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace devantrel {
namespace {

constexpr std::string_view kUsage = "   Usage: Devantrel <input .pdb file> <output text file>\n";
// What --help adds after the usage line. The same on every platform, so the
// manual is named for both: the manual page, and the README that comes
// beside devantrel.exe.
constexpr std::string_view kHelp =
    "\n"
    "   Turns a compiled Vantrel document (a Palm OS database file, .pdb) back\n"
    "   into the folio source it was compiled from, written to the output file.\n"
    "   With fewer than two names given, it asks for both.\n"
    "\n"
    "   -h, --help       print this help\n"
    "   -V, --version    print the version and the licence\n"
    "   -t DIR DOC...    convert every DOC into the folder DIR (-j N: N at once)\n"
    "   ?, -?, /?        print the usage line alone\n"
    "\n"
    "   The manual: man devantrel (on Windows, README.md beside devantrel.exe).\n";
// What --version prints: the banner's first line and the licence line.
constexpr std::string_view kVersion =
    "Devantrel Version v" DEVANTREL_BANNER_VERSION "\n" DEVANTREL_LICENCE_LINE "\n";
constexpr std::string_view kInputPrompt =
    "Enter Name of Source database file (e.g. DataRef.PDB) -> ";
constexpr std::string_view kOutputPrompt = "Enter Name text file to create (e.g. DataRef.TXT) -> ";

// The most of a typed name that is kept: more than any path a system takes,
// so a longer line simply names no file, and an endless one costs no memory.
constexpr size_t kMaxTypedName = 256 * 1024;

bool isUsageRequest(const std::string& arg) {
  return (!arg.empty() && arg[0] == '?') || (arg.size() > 1 && arg[1] == '?');
}

// The options every command-line tool answers: a first argument that is
// exactly one of them. Any other argument is a name, so a document named
// "-h" is reached as "./-h".
enum class Option { kNone, kHelp, kVersion };

Option optionOf(std::span<const std::string> args) {
  if (args.size() < 2) return Option::kNone;
  const std::string& first = args[1];
  if (first == "--help" || first == "-h") return Option::kHelp;
  if (first == "--version" || first == "-V") return Option::kVersion;
  return Option::kNone;
}

// A typed name ends at its line end; a NUL byte typed into it ends it too,
// as no file name can hold one.
bool readName(Console& console, std::string_view prompt, std::string& name) {
  if (!console.readLine(prompt, name, kMaxTypedName)) return false;
  if (size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  return true;
}

int exitStatus(Ending::Kind kind) {
  switch (kind) {
    case Ending::Kind::kConverted: return kExitSuccess;
    case Ending::Kind::kWrongPassword: return kExitWrongPassword;
    default: return kExitFailure;
  }
}

// Prints the console line of `ending`'s kind and, on standard error, its
// reason as "devantrel: NAME: REASON". The console line comes out first, so
// that on a terminal the two show in that order. On a stream that is a
// terminal, the names show with their control codes as '?'.
void reportOutcome(Console& console, const Ending& ending) {
  switch (ending.kind) {
    case Ending::Kind::kConverted: return;
    case Ending::Kind::kNoName: console.out.put("\nError: No file name given.\n"); break;
    case Ending::Kind::kWrongPassword:
      // The lock's message ends without a line end: on a terminal one is
      // put, so that the shell's prompt starts a line of its own.
      if (console.outIsTerminal) console.out.put('\n');
      break;
    default: {
      std::string line = errorLine(ending);
      console.out.put(console.outIsTerminal ? terminalName(line) : line);
      console.out.put('\n');
    }
  }
  console.out.flush();
  if (console.err == nullptr) return;
  std::string text = "devantrel: ";
  switch (ending.kind) {
    case Ending::Kind::kNoName: text += "no file name given"; break;
    case Ending::Kind::kWrongPassword: text += "wrong password"; break;
    default: text += ending.name + ": " + ending.reason;
  }
  // The reason may name files too.
  if (console.errIsTerminal) text = terminalName(text);
  text += '\n';
  console.err->write(text);
}

// The reason a failing call of the platform gave, or `otherwise` when it
// gave none.
std::string reasonOf(SystemError error, std::string_view otherwise) {
  std::string reason = describe(error);
  return reason.empty() ? std::string(otherwise) : reason;
}

// Why the input `opened` could not be opened; where ".PDB" was added to the
// name as given and nothing is there but the name as given designates a
// file, that too, as the user may well have meant that file.
std::string unopenedReason(const Names& names, const std::string& opened, SystemError error) {
  std::string reason = reasonOf(error, "The file could not be opened");
  bool added = names.input.size() == names.given.size() + 4 && names.input.starts_with(names.given);
  if (added && !fileIdOf(opened) && fileIdOf(names.given)) {
    reason += "; " + names.given +
              " exists but is not taken, as an input name that does not end in .pdb gets .PDB "
              "added";
  }
  return reason;
}

// The reason of a read of the input that failed once it was open.
std::string unreadReason(const InputFile& input) {
  return reasonOf(input.error(), "The file was cut short while it was read");
}

// Whether the folio source of `input` into `output` is written by a
// writer thread: never where the output is written in place (a device, a
// FIFO, a descriptor), whose writes must go as the run goes.
bool usesWriterThread(const OutputFile& output, const InputFile& input, const RunOptions& options) {
  if (!output.writesNewFile()) return false;
  switch (options.writerThread) {
    case RunOptions::WriterThread::kAlways: return true;
    case RunOptions::WriterThread::kNever: return false;
    case RunOptions::WriterThread::kBySize: break;
  }
  uint64_t size = input.size().value_or(0);
  return size >= kWriterThreadDocumentSize && std::thread::hardware_concurrency() >= 2;
}

// The ending every input name opened has: ".PDB" added unless the name
// already ends in it (in any letter case) after something.
std::string withInputEnding(std::string input) {
  if (!longerAndEndsWith(input, ".PDB")) input += ".PDB";
  return input;
}

int runSteps(std::span<const std::string> args, Console& console, const RunOptions& options) {
  console.out.put(kBanner);
  if (args.size() >= 2 && isUsageRequest(args[1])) {
    console.out.put(kUsage);
    return kExitSuccess;
  }
  Names names;
  if (args.size() >= 3) {
    names.given = args[1];
    names.output = args[2];
    names.input = commandLineInput(names.given);
  } else if (!readName(console, kInputPrompt, names.given) ||
             !readName(console, kOutputPrompt, names.output)) {
    reportOutcome(console, {Ending::Kind::kNoName, {}, {}, {}});
    return kExitFailure;
  } else {
    names.input = withInputEnding(names.given);
  }
  Ending ending = convertFiles(names, console, options);
  // Three names or more are most likely a shell's list of documents
  // (devantrel *.pdb): the shelf is what was meant.
  if (ending.overADocument && args.size() >= 4) {
    ending.reason += " (to convert several documents: devantrel -t DIR DOC...)";
  }
  reportOutcome(console, ending);
  return exitStatus(ending.kind);
}

}  // namespace

std::string commandLineInput(const std::string& given) {
  std::string input = given;
  if (longerAndEndsWith(input, ".PDB")) input.resize(input.size() - 4);
  return withInputEnding(std::move(input));
}

std::string errorLine(const Ending& ending) {
  switch (ending.kind) {
    case Ending::Kind::kUnreadable: return "Error: Can't read file " + ending.shown;
    case Ending::Kind::kNotVantrel:
      return std::string(kNotVantrelLine.substr(0, kNotVantrelLine.size() - 1));
    case Ending::Kind::kNotCreated: return "Error: Can't create file " + ending.shown;
    case Ending::Kind::kOverTheInput:
      return "Error: Can't create file " + ending.shown + " over the input file";
    case Ending::Kind::kUnwritable: return "Error: Can't write file " + ending.shown;
    default: return {};
  }
}

// The file roads around one conversion. The input is found, opened and
// accepted before the output is created, so a run that converts nothing
// never creates or empties an output.
Ending convertFiles(const Names& names, Console& console, const RunOptions& options,
                    const FileIdSet* otherInputs) {
  SystemError lookupError;
  std::optional<std::string> inputFile = findInputFile(names.input, names.given, lookupError);
  Ending ending{Ending::Kind::kUnreadable, names.input, inputFile.value_or(names.input), {}};
  if (!inputFile) {
    ending.reason = reasonOf(lookupError, "The folder could not be read");
    return ending;
  }
  // Such a name opens the device, whatever is in the folder, and a read
  // of it may wait for ever (AUX, CON): it is not opened.
  if (devicesHaveNames() && isWindowsDeviceName(lastPathPart(*inputFile, true))) {
    ending.reason = "Windows keeps this name for a device";
    return ending;
  }
  InputFile input;
  if (!input.open(*inputFile)) {
    ending.reason = unopenedReason(names, *inputFile, input.error());
    return ending;
  }
  ending.bytes = input.size().value_or(0);
  Conversion conversion(input, console, options.readBufferSize);
  Outcome outcome = conversion.readHeader();
  if (outcome == Outcome::kUnreadable) ending.reason = unreadReason(input);
  if (outcome == Outcome::kNotVantrel) {
    ending.kind = Ending::Kind::kNotVantrel;
    ending.reason = reasonFor(conversion.found());
  }
  if (outcome != Outcome::kAccepted) return ending;
  ending.records = conversion.recordCount();

  // The console text so far is shown first: a FIFO named as output holds
  // the run at its opening until a reader comes.
  console.out.flush();
  // Discarded when it goes, unless committed.
  OutputFile outputFile;
  // A wait of more than a second for another run writing into the output
  // is told, as the run then seems to hang.
  outputFile.onLongWait([&console, &names] {
    if (console.err != nullptr) {
      std::string text = "devantrel: " + names.output + ": waiting for another run writing into it";
      console.err->write((console.errIsTerminal ? terminalName(text) : text) + '\n');
    }
  });
  const Ending unreadable = ending;
  ending.shown = ending.name = names.output;
  if (otherInputs != nullptr) {
    std::optional<FileId> target = fileIdOf(names.output);
    if (target && otherInputs->contains(*target)) {
      ending.kind = Ending::Kind::kOverTheInput;
      ending.reason = "The output would overwrite the input file";
      return ending;
    }
  }
  // The output must not designate the input, neither the file found nor the
  // one the name designates as given.
  const std::optional<FileId> inputs[] = {input.id(), fileIdOf(names.given)};
  switch (outputFile.open(names.output, input, inputs)) {
    case OutputFile::Opening::kOpened: break;
    case OutputFile::Opening::kOverTheInput:
      ending.kind = Ending::Kind::kOverTheInput;
      ending.reason = "The output would overwrite the input file";
      return ending;
    case OutputFile::Opening::kRefused:
      ending.kind = Ending::Kind::kNotCreated;
      ending.reason = reasonOf(outputFile.error(), "The file could not be created");
      return ending;
    case OutputFile::Opening::kVantrelDocument:
      ending.kind = Ending::Kind::kNotCreated;
      ending.reason = "is a Vantrel document; the folio source needs another name";
      ending.overADocument = true;
      return ending;
  }
  OutputWriter writer(outputFile.sink(), usesWriterThread(outputFile, input, options));
  TextOutput output(writer);
  outcome = conversion.convertRecords(output);
  input.close();
  // Every write is done, and a failure known, before the output is
  // committed or discarded.
  bool written = outcome == Outcome::kConverted && output.flush();
  written = writer.finish() && written;
  ending.kind = Ending::Kind::kConverted;
  if (outcome == Outcome::kConverted) {
    // Only a complete file becomes the output.
    if (!written || !outputFile.commit()) {
      ending.kind = Ending::Kind::kUnwritable;
      ending.reason = reasonOf(outputFile.error(), "The file could not be written");
    }
  } else if (outcome == Outcome::kUnreadable) {
    ending = unreadable;
    ending.reason = unreadReason(input);
  } else if (outcome == Outcome::kWrongPassword) {
    ending.kind = Ending::Kind::kWrongPassword;
  }
  return ending;
}

int run(std::span<const std::string> args, Console& console, const RunOptions& options) {
  // --help and --version answer and end: no file is touched, and neither
  // ends with the closing line, as neither is a conversion session.
  switch (optionOf(args)) {
    case Option::kHelp:
      console.out.put(kBanner);
      console.out.put(kUsage);
      console.out.put(kHelp);
      console.out.flush();
      return kExitSuccess;
    case Option::kVersion:
      console.out.put(kVersion);
      console.out.flush();
      return kExitSuccess;
    case Option::kNone: break;
  }
  // The closing line speaks of a 'File' menu, which a program started under
  // a name ending in ".exe" does not have.
  bool closingLine = args.empty() || !longerAndEndsWith(args[0], ".exe");
  int status = isShelf(args) ? runShelf(args, console, options) : runSteps(args, console, options);
  if (closingLine && status != kExitWrongPassword) console.out.put(kClosingLine);
  console.out.flush();
  return status;
}

}  // namespace devantrel
