#include "driver/Run.h"

#include <string_view>
#include <thread>

#include "driver/OutputWriter.h"
#include "platform/Files.h"
#include "platform/Names.h"
#include "platform/Process.h"

namespace devantrel {
namespace {

constexpr std::string_view kBanner =
    "Devantrel Version v" DEVANTREL_BANNER_VERSION
    "\n"
    "   Skelvin disassembly utility\n"
    "   accompanying Vantrel for the 3Com Palm Computing Platform.\n\n";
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
    "   ?, -?, /?        print the usage line alone\n"
    "\n"
    "   The manual: man devantrel (on Windows, README.md beside devantrel.exe).\n";
// What --version prints: the banner's first line and the licence line.
constexpr std::string_view kVersion =
    "Devantrel Version v" DEVANTREL_BANNER_VERSION "\n" DEVANTREL_LICENCE_LINE "\n";
constexpr std::string_view kInputPrompt =
    "Enter Name of Source database file (e.g. DataRef.PDB) -> ";
constexpr std::string_view kOutputPrompt = "Enter Name text file to create (e.g. DataRef.TXT) -> ";
constexpr std::string_view kClosingLine = "Done.  Choose 'Quit' from the 'File' menu to exit.\n";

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

void printError(Console& console, std::string_view text, const std::string& name,
                std::string_view after = "") {
  console.out.put("Error: ");
  console.out.put(text);
  console.out.put(name);
  console.out.put(after);
  console.out.put('\n');
}

struct Names {
  std::string given;   // the input name as given, before its ending was cut or added
  std::string input;   // the input name after normalisation
  std::string output;  // the output name, as given
};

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

// The file roads around one conversion. The input is found, opened and
// accepted before the output is created, so a run that converts nothing
// never creates or empties an output.
int convertFiles(const Names& names, Console& console, const RunOptions& options) {
  SystemError lookupError;
  std::optional<std::string> inputFile = findInputFile(names.input, names.given, lookupError);
  InputFile input;
  if (!inputFile || !input.open(*inputFile)) {
    printError(console, "Can't read file ", names.input);
    return kExitFailure;
  }
  Conversion conversion(input, console, options.readBufferSize);
  Outcome outcome = conversion.readHeader();
  if (outcome == Outcome::kUnreadable) printError(console, "Can't read file ", names.input);
  if (outcome != Outcome::kAccepted) return exitStatus(outcome);

  // The console text so far is shown first: a FIFO named as output holds
  // the run at its opening until a reader comes.
  console.out.flush();
  // Discarded when it goes, unless committed.
  OutputFile outputFile;
  // The output must not designate the input, neither the file found nor the
  // one the name designates as given.
  const std::optional<FileId> inputs[] = {input.id(), fileIdOf(names.given)};
  switch (outputFile.open(names.output, input, inputs)) {
    case OutputFile::Opening::kOpened: break;
    case OutputFile::Opening::kOverTheInput:
      printError(console, "Can't create file ", names.output, " over the input file");
      return kExitFailure;
    case OutputFile::Opening::kRefused:
      printError(console, "Can't create file ", names.output);
      return kExitFailure;
  }
  OutputWriter writer(outputFile.sink(), usesWriterThread(outputFile, input, options));
  TextOutput output(writer);
  outcome = conversion.convertRecords(output);
  input.close();
  // Every write is done, and a failure known, before the output is
  // committed or discarded.
  bool written = outcome == Outcome::kConverted && output.flush();
  written = writer.finish() && written;
  if (outcome == Outcome::kConverted) {
    // Only a complete file becomes the output.
    if (!written || !outputFile.commit()) {
      printError(console, "Can't write file ", names.output);
      outcome = Outcome::kUnwritable;
    }
  } else if (outcome == Outcome::kUnreadable) {
    printError(console, "Can't read file ", names.input);
  }
  return exitStatus(outcome);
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
    names.input = names.given;
    if (longerAndEndsWith(names.input, ".PDB")) names.input.resize(names.input.size() - 4);
  } else if (!readName(console, kInputPrompt, names.given) ||
             !readName(console, kOutputPrompt, names.output)) {
    console.out.put("\nError: No file name given.\n");
    return kExitFailure;
  } else {
    names.input = names.given;
  }
  if (!longerAndEndsWith(names.input, ".PDB")) names.input += ".PDB";
  return convertFiles(names, console, options);
}

}  // namespace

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
  int status = runSteps(args, console, options);
  if (closingLine && status != kExitWrongPassword) console.out.put(kClosingLine);
  console.out.flush();
  return status;
}

}  // namespace devantrel
