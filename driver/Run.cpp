#include "driver/Run.h"

#include "container/ByteReader.h"
#include "container/Container.h"
#include "driver/Files.h"
#include "lock/Password.h"
#include "objects/ObjectHeader.h"
#include "objects/ParameterLines.h"
#include "objects/TextBlock.h"
#include "objects/Vocabulary.h"

namespace devantrel {
namespace {

constexpr std::string_view kBanner =
    "Devantrel Version v4.50.00\n"
    "   Skelvin disassembly utility\n"
    "   accompanying Vantrel for the 3Com Palm Computing Platform.\n\n";
constexpr std::string_view kUsage = "   Usage: Devantrel <input .pdb file> <output text file>\n";
constexpr std::string_view kInputPrompt =
    "Enter Name of Source database file (e.g. DataRef.PDB) -> ";
constexpr std::string_view kOutputPrompt = "Enter Name text file to create (e.g. DataRef.TXT) -> ";
constexpr std::string_view kClosingLine = "Done.  Choose 'Quit' from the 'File' menu to exit.\n";

bool isUsageRequest(const std::string& arg) {
  return (!arg.empty() && arg[0] == '?') || (arg.size() > 1 && arg[1] == '?');
}

// A typed name ends at its line end; a NUL byte typed into it ends it too,
// as no file name can hold one.
bool readName(Console& console, std::string_view prompt, std::string& name) {
  console.out.put(prompt);
  if (!console.readLine(name)) return false;
  if (size_t nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  return true;
}

class Conversion {
 public:
  Conversion(Console& console, const std::string& inputName, const std::string& outputName)
      : console_(console), inputName_(inputName), outputName_(outputName) {}

  int convert();

 private:
  void error(std::string_view text, const std::string& name, std::string_view after = "") {
    console_.out.put("Error: ");
    console_.out.put(text);
    console_.out.put(name);
    console_.out.put(after);
    console_.out.put('\n');
  }
  // Converts one record; false when a wrong password ends the run.
  bool convertRecord(ByteReader& in, TextOutput& output, int index);

  Console& console_;
  const std::string& inputName_;
  const std::string& outputName_;
  ObjectHeader header_;  // zero at the start of the run, never cleared
};

int Conversion::convert() {
  std::string inputFile = findInputFile(inputName_);
  if (sameFile(inputFile, outputName_)) {
    error("Can't create file ", outputName_, " over the input file");
    return kExitFailure;
  }
  OutputFile outputFile;
  if (!outputFile.create(outputName_)) {
    error("Can't create file ", outputName_);
    return kExitFailure;
  }
  InputFile input;
  if (!input.open(inputFile)) {
    error("Can't read file ", inputName_);
    outputFile.close();
    return kExitFailure;
  }
  FileSource source(input.fd());
  ByteReader in(source);
  DatabaseName name = readDatabaseName(in);
  ContainerHeader container = readContainerHeader(in);
  if (container.creator != kVantrelCreator) {
    console_.out.put("Error: file is not a valid Vantrel Database.\n");
    input.close();
    outputFile.close();
    return kExitFailure;
  }

  TextOutput output(outputFile);
  output.put("#\n# Vantrel folio source file for '");
  output.put(name.text());
  output.put("'\n# This file generated using Devantrel.\n#\n\n");
  console_.out.put("Found database '");
  console_.out.put(name.text());
  console_.out.put("', ");
  console_.out.putDecimal(container.recordCount);
  console_.out.put(" records\n");

  for (int i = 0; i < container.recordCount; ++i) {
    if (!convertRecord(in, output, i)) {
      input.close();
      outputFile.closeAndRemove(outputName_);
      return kExitWrongPassword;
    }
  }

  input.close();
  bool written = output.flush();
  written = outputFile.close() && written;
  if (!written) {
    error("Can't write file ", outputName_);
    outputFile.closeAndRemove(outputName_);
    return kExitFailure;
  }
  return kExitSuccess;
}

bool Conversion::convertRecord(ByteReader& in, TextOutput& output, int index) {
  seekToRecord(in, readRecordEntry(in, index));
  uint32_t tag = in.readBE32();
  TextOutput& console = console_.out;
  if (tag == kObjectHeaderTag) {
    decodeObjectHeader(in, header_);
    writeObjectLine(index, header_, console, output);
    const ObjectType* type = lookupObjectType(header_.type);
    if (type == nullptr) return true;
    if (header_.type == kPasswordType && !checkPassword(header_.record, console_)) return false;
    writeParameterLines(header_, output);
    writeTextBlock(in, output, header_.stringCount, stringLabel(type->params));
  } else if (tag == kTextResourceTag) {
    writeTextResource(in, console, output, index);
  } else {
    console.put("   ");
    console.putDecimal(index);
    // Tags are compared as signed numbers: Ombrisk image records carry tags
    // of printable letters, which are all 42 or more.
    console.put(static_cast<int32_t>(tag) >= 42 ? ". Skipping Ombrisk image record\n"
                                                 : ". Found unknown object\n");
  }
  return true;
}

int runSteps(std::span<const std::string> args, Console& console) {
  console.out.put(kBanner);
  if (args.size() >= 2 && isUsageRequest(args[1])) {
    console.out.put(kUsage);
    return kExitSuccess;
  }
  std::string inputName, outputName;
  if (args.size() >= 3) {
    inputName = args[1];
    outputName = args[2];
    if (endsWithIgnoringCase(inputName, ".PDB")) inputName.resize(inputName.size() - 4);
  } else if (!readName(console, kInputPrompt, inputName) ||
             !readName(console, kOutputPrompt, outputName)) {
    console.out.put("\nError: No file name given.\n");
    return kExitFailure;
  }
  if (!endsWithIgnoringCase(inputName, ".PDB")) inputName += ".PDB";
  return Conversion(console, inputName, outputName).convert();
}

}  // namespace

int run(std::span<const std::string> args, Console& console) {
  // The closing line speaks of a 'File' menu, which a program started under
  // a name ending in ".exe" does not have.
  bool closingLine = args.empty() || !endsWithIgnoringCase(args[0], ".exe");
  int status = runSteps(args, console);
  if (closingLine && status != kExitWrongPassword) console.out.put(kClosingLine);
  console.out.flush();
  return status;
}

}  // namespace devantrel
