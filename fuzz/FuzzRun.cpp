// libFuzzer target: whole conversion runs in process, over a database and
// console lines taken from the fuzz input (laid out as FuzzInput.h says).
//
// Besides what the sanitizers catch, each run is checked against what a user
// relies on, and a violation aborts:
//   - the status is 0, 1 or -1;
//   - after a wrong password (-1) or "Error: Can't write file" an earlier
//     output is byte-identical (and where there was none, none is left),
//     and a write failure ends with status 1;
//   - whatever the outcome, nothing but the input and the output is left in
//     the folder;
//   - on status 0 the output exists and begins with the header comment;
//   - the input file is never changed;
//   - every path of the text scan that the processor runs writes what the
//     plain loop writes: each input runs with one of them, picked by its
//     bytes, and a run that converted is run again with the plain loop,
//     whose status, console text and output must be the same.
//
// Two limits keep the fuzzer fast and the disk safe. A hostile document can
// legitimately write gigabytes: every record of the list may point at one
// object with 32767 strings. So
//   - the stored record count is cut to kMaxRecords before the database is
//     written (negative counts are kept), which bounds the work of a run;
//   - while a run lasts, the file size limit (RLIMIT_FSIZE) is kOutputLimit,
//     with SIGXFSZ ignored, so a larger output meets a failing write: the
//     write-failure road, which must end with status 1 and the earlier
//     output kept.
//     The limit and libFuzzer's SIGXFSZ handler are put back after the run,
//     so that libFuzzer's own files and logs are not cut. (A sanitizer
//     report from inside a run goes to standard error under the limit: when
//     that is a regular file already past it, as a long log can be, the
//     report is lost though the crash file is still written; -fork and
//     -jobs give each worker a fresh log.)
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "container/Container.h"
#include "driver/Run.h"
#include "fuzz/FuzzInput.h"
#include "objects/TextScan.h"

namespace {

constexpr int16_t kMaxRecords = 16;
constexpr rlim_t kOutputLimit = 1 << 20;
constexpr std::string_view kHeaderStart = "#\n# Vantrel folio source file for '";
constexpr std::string_view kOldContents = "old contents of the output\n";

std::string gFolder;  // the scratch folder of this process
std::string gInput, gOutput;

void removeFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "devantrel fuzz: invariant violated: %s\n", what);
  std::abort();
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "the fuzz target can write its scratch files");
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Lowers the file size limit for a run; returns the limit to put back.
rlimit lowerFileSizeLimit(rlim_t limit) {
  rlimit previous;
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit lowered = previous;
  lowered.rlim_cur = std::min(limit, previous.rlim_cur);
  ::setrlimit(RLIMIT_FSIZE, &lowered);
  return previous;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "devantrel-fuzz-XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr, "the fuzz target can make its scratch folder");
  gFolder = pattern;
  gInput = gFolder + "/doc.PDB";
  gOutput = gFolder + "/out.txt";
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace devantrel;
  fuzz::FuzzInput input = fuzz::splitFuzzInput({data, size});

  std::string database(input.database.begin(), input.database.end());
  if (database.size() >= kRecordCountOffset + 2) {
    auto count = static_cast<int16_t>(static_cast<uint8_t>(database[kRecordCountOffset]) << 8 |
                                      static_cast<uint8_t>(database[kRecordCountOffset + 1]));
    if (count > kMaxRecords) {
      database[kRecordCountOffset] = 0;
      database[kRecordCountOffset + 1] = static_cast<char>(kMaxRecords);
    }
  }
  writeAll(gInput, database);
  if (input.flags & fuzz::kOutputExists) {
    writeAll(gOutput, kOldContents);
  } else {
    std::filesystem::remove(gOutput);
  }

  std::vector<std::string> args = {input.flags & fuzz::kExeInvocation ? "DEVANTREL.EXE"
                                                                      : "devantrel"};
  std::string typed;
  if (input.flags & fuzz::kTypedNames) {
    typed = gFolder + "/doc\n" + gOutput + "\n";
  } else {
    args.push_back(gFolder + "/doc");
    args.push_back(gOutput);
  }
  typed.append(input.typed);
  StringSink consoleText;
  // Every run but the plain one below writes through the writer thread, so
  // that its road meets every write failure and every prompt.
  auto runOnce = [&](StringSink& console,
                     RunOptions::WriterThread writerThread = RunOptions::WriterThread::kAlways) {
    std::istringstream typedLines(typed);
    StreamLineInput lines(typedLines);
    TextOutput consoleOut(console);
    Console runConsole{consoleOut, lines};
    // libFuzzer treats SIGXFSZ as a finding; during the run a write past
    // the limit must just fail, as on a full disk.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous);
    rlimit fileSizeLimit = lowerFileSizeLimit(kOutputLimit);
    RunOptions options;
    options.readBufferSize = fuzz::readerBufferSize(input.flags, options.readBufferSize);
    options.writerThread = writerThread;
    int runStatus = run(args, runConsole, options);
    ::setrlimit(RLIMIT_FSIZE, &fileSizeLimit);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    return runStatus;
  };
  // The text scan path of this input: one of those that run here, picked
  // by the input's bytes, so that every path meets every kind of input and
  // a finding replays with the same path.
  std::vector<TextScanPath> paths;
  for (const TextScanPathEntry& entry : textScanPaths()) {
    if (canRunTextScan(entry.path)) paths.push_back(entry.path);
  }
  const size_t pick = std::hash<std::string_view>{}({reinterpret_cast<const char*>(data), size});
  const TextScanPath path = paths[pick % paths.size()];
  forceTextScan(path);
  int status = runOnce(consoleText);

  check(status == kExitSuccess || status == kExitFailure || status == kExitWrongPassword,
        "the status is 0, 1 or -1");
  // The whole line, as the database name shown on the console could hold
  // its first words.
  bool writeFailed =
      consoleText.text.find("\nError: Can't write file " + gOutput + "\n") != std::string::npos;
  check(!writeFailed || status == kExitFailure, "a write failure ends with status 1");
  if (status == kExitWrongPassword || writeFailed) {
    if (input.flags & fuzz::kOutputExists) {
      check(readAll(gOutput) == kOldContents,
            "an earlier output is byte-identical after a wrong password or a write failure");
    } else {
      check(!exists(gOutput), "no output is left after a wrong password or a write failure");
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(gFolder)) {
    std::string name = entry.path().filename().string();
    check(name == "doc.PDB" || name == "out.txt", "nothing is left beside the output");
  }
  if (status == kExitSuccess) {
    check(exists(gOutput), "a run with status 0 leaves its output");
    std::ifstream out(gOutput, std::ios::binary);
    std::string start(kHeaderStart.size(), '\0');
    out.read(start.data(), static_cast<std::streamsize>(start.size()));
    check(start == kHeaderStart, "the output begins with the header comment");
  }
  check(readAll(gInput) == database, "the input file is never changed");

  if (status == kExitSuccess) {
    std::string output = readAll(gOutput);
    StringSink plainConsole;
    int plainStatus = runOnce(plainConsole, RunOptions::WriterThread::kNever);
    check(plainStatus == status && plainConsole.text == consoleText.text &&
              readAll(gOutput) == output,
          "the writer thread writes what the run's own thread writes");
  }

  if (status == kExitSuccess && path != TextScanPath::kPlain) {
    std::string output = readAll(gOutput);
    forceTextScan(TextScanPath::kPlain);
    StringSink plainConsole;
    int plainStatus = runOnce(plainConsole);
    check(plainStatus == status && plainConsole.text == consoleText.text &&
              readAll(gOutput) == output,
          "every text scan path writes what the plain loop writes");
  }
  unforceTextScan();
  return 0;
}
