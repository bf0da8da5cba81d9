// Runs a program as a child process with typed lines on its standard input,
// and the files of the tests. Names are UTF-8 on every platform. Starting a
// process is done once per platform (platform/*/test/Process.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace devantrel::testing {

struct ProcessResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  int status = -1;         // exit status, or 128 + signal number
  long peakMemoryKiB = 0;  // the child's peak resident set size, where it is measured
};

// The status that a run ending with -1 (a wrong password) shows its parent:
// 255 on POSIX, -1 on Windows.
extern const int kWrongPasswordStatus;
// The name of the device that throws away what is written to it.
extern const char* const kNullDevice;
// A device on which every write fails as on a full disk; nullptr where there
// is none (Windows).
extern const char* const kFullDevice;
// Whether runProcess can give the child a file size limit (not on Windows).
extern const bool kCanLimitFileSize;
// Whether `name` is a device, such as kNullDevice.
bool isDevice(const std::string& name);

// Whether a read-only file, and a read-only folder, stop this process from
// writing the file or making files in the folder: not for root (nor for
// root under wine), and a folder's read-only attribute on Windows stops
// nothing. Found out by trying, in `folder`.
bool readOnlyFilesHold(const std::string& folder);
bool readOnlyFoldersHold(const std::string& folder);
// Whether names in `folder` that differ only in letter case name one file.
bool namesIgnoreCase(const std::string& folder);

// How a program is started. Where this build's programs run under an
// emulator (a cross-build tested under qemu-user, CMAKE_CROSSCOMPILING_EMULATOR),
// one of them (a program in the build folder) is started by the emulator,
// with `program` and the invocation name args[0] given to it (qemu-user's -0
// keeps that name); elsewhere, and for the machine's own programs such as
// /bin/sh, `program` itself.
// `args` holds the invocation name first, as does the result's `args`.
struct Launch {
  std::string program;
  std::vector<std::string> args;
};
Launch launchOf(const std::string& program, const std::vector<std::string>& args);
// The arguments of /bin/sh that run `script`, in which "$0" "$@" starts
// `program` as launchOf() says: "$0" "$@" doc out.txt.
std::vector<std::string> shellArgs(const std::string& script, const std::string& program);
// Whether this build's programs run under an emulator.
extern const bool kUnderEmulator;

// What of a run's standard error the program wrote: without the line that
// an emulator writes itself when a signal ends the program under it
// ("qemu: uncaught target signal 3 (Quit) - core dumped").
std::string programError(const std::string& err);

// Whether the program's standard error in `r` is what a run that ended
// with its status writes there: nothing after a success, else one line
// "devantrel: ..." that tells why.
bool standardErrorFits(const ProcessResult& r);

// Runs `program` with `args` (the invocation name first), started as
// launchOf() says, in folder `cwd`, feeding `input` to its standard input and
// closing it after. With a
// `fileSizeLimit`, the child can write no file beyond that many bytes, as on
// a full file system: its file size limit (RLIMIT_FSIZE) is set, and SIGXFSZ
// is left at its default action, so a child that does not ignore it itself
// ends by it. Windows has no such limit (kCanLimitFileSize).
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& cwd = ".",
                         std::optional<uint64_t> fileSizeLimit = {});

// A fresh empty folder, removed with everything in it when this goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The path that the UTF-8 name designates.
std::filesystem::path pathOf(const std::string& utf8);
// Removes the folder and everything in it, also what was made read-only and
// what has a path longer than 260 characters.
void removeTree(const std::string& folder);

// Make `link` a second name of `existing`, or a symbolic link to `target`;
// false when the file system or the platform gives none.
bool makeHardLink(const std::string& existing, const std::string& link);
bool makeSymbolicLink(const std::string& target, const std::string& link);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);
// The names in `folder`, sorted: what a run left there, stray files included.
std::vector<std::string> folderEntries(const std::string& folder);

}  // namespace devantrel::testing
