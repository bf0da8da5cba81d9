/*
 * Starts programs the same way on the build machine and under an emulator, and gives the tests
 * scratch folders, whole-file reads and writes, and probes of the file system. Everything about
 * the emulator follows from one constant: when it is empty, launches and error text pass through
 * unchanged. Paths travel as UTF-8 strings and become file system paths only inside these helpers.
 * The probes try the operation itself, so a privileged user or an unusual file system gets a true
 * answer.
 */
#include "tests/support/Process.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace devantrel::testing {

namespace {

// The emulator's program and its arguments, from the build.
#ifdef DEVANTREL_EMULATOR
const std::vector<std::string> kEmulator = {DEVANTREL_EMULATOR};
#else
const std::vector<std::string> kEmulator;
#endif

}  // namespace

// Stays below kEmulator: constants of one source file are initialised in the order they are
// written.
const bool kUnderEmulator = !kEmulator.empty();

// After sh -c, the word behind the script becomes $0 and the rest "$@", so a script starts the
// program with "$0" "$@" whether or not $0 is the emulator.
std::vector<std::string> shellArgs(const std::string& script, const std::string& program) {
  Launch launch = launchOf(program, {program});
  std::vector<std::string> args = {"sh", "-c", script, launch.program};
  args.insert(args.end(), launch.args.begin() + 1, launch.args.end());
  return args;
}

// On failure the first line end must also be the last character, which means exactly one line. The
// prefix test goes first because with an empty string both npos and size() - 1 would be the same
// wrapped value.
bool standardErrorFits(const ProcessResult& r) {
  std::string err = programError(r.err);
  if (r.status == 0) return err.empty();
  return err.starts_with("devantrel: ") && err.find('\n') == err.size() - 1;
}

// Drops whole lines the emulator itself adds; a last line without a line end is handled too.
std::string programError(const std::string& err) {
  if (kEmulator.empty()) return err;
  const std::string emulatorLine = "qemu: uncaught target signal ";
  std::string result;
  for (size_t at = 0; at < err.size();) {
    size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(at, emulatorLine.size(), emulatorLine) != 0) result.append(err, at, end - at);
    at = end;
  }
  return result;
}

// With an emulator of {"qemu-arm", "-L", "/lib"}, program "/b/devantrel" and args {"devantrel",
// "doc"}, the result is qemu-arm -L /lib -0 devantrel /b/devantrel doc. Programs outside the build
// folder run directly.
Launch launchOf(const std::string& program, const std::vector<std::string>& args) {
#ifdef DEVANTREL_BUILD_DIR
  const bool ofThisBuild = std::string_view(program).starts_with(DEVANTREL_BUILD_DIR);
#else
  const bool ofThisBuild = true;
#endif
  if (kEmulator.empty() || !ofThisBuild) return {program, args};
  Launch launch{kEmulator.front(), kEmulator};
  // qemu-user names the program args[0] (after its own options) with -0.
  if (!args.empty() && std::filesystem::path(kEmulator.front()).filename().string().find("qemu") !=
                           std::string::npos) {
    launch.args.insert(launch.args.end(), {"-0", args.front()});
  }
  launch.args.push_back(program);
  if (!args.empty()) launch.args.insert(launch.args.end(), args.begin() + 1, args.end());
  return launch;
}

// The char8_t string makes the library convert from UTF-8; a plain one would be read in the
// system's own narrow encoding.
std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

ScratchFolder::ScratchFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("devantrel-" + std::to_string(random() % 1000000000));
    std::error_code error;
    // True only for a folder newly made here, so a name already taken leads to another attempt.
    if (std::filesystem::create_directory(folder, error)) {
      std::u8string name = folder.generic_u8string();
      path_.assign(name.begin(), name.end());
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

// A file that cannot be opened reads as empty; fileExists tells the two apart.
std::string readFile(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(pathOf(path), std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;
// The execute bits keep the folder enterable, so a failed create comes from the missing write
// permission.
constexpr auto kReadOnlyFolder = kReadOnly | std::filesystem::perms::owner_exec |
                                 std::filesystem::perms::group_exec |
                                 std::filesystem::perms::others_exec;

}  // namespace

bool readOnlyFilesHold(const std::string& folder) {
  std::filesystem::path probe = pathOf(folder) / "read-only probe";
  std::ofstream(probe).put('x');
  std::filesystem::permissions(probe, kReadOnly);
  bool writable = std::ofstream(probe, std::ios::app).is_open();
  // Made writable again first, since some systems refuse to delete a read-only file.
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  std::filesystem::remove(probe);
  return !writable;
}

bool readOnlyFoldersHold(const std::string& folder) {
  std::filesystem::path probe = pathOf(folder) / "read-only probe";
  std::filesystem::create_directory(probe);
  std::filesystem::permissions(probe, kReadOnlyFolder);
  bool writable = std::ofstream(probe / "file").is_open();
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  std::filesystem::remove_all(probe);
  return !writable;
}

bool namesIgnoreCase(const std::string& folder) {
  std::filesystem::path probe = pathOf(folder) / "case probe";
  std::ofstream(probe).put('x');
  bool ignored = std::filesystem::exists(pathOf(folder) / "CASE PROBE");
  std::filesystem::remove(probe);
  return ignored;
}

// Links are not followed, so a dangling one counts as existing, as does a path whose status cannot
// be read.
bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(pathOf(path), error).type() !=
         std::filesystem::file_type::not_found;
}

// Sorted because directory order is unspecified; an unreadable folder gives an empty list.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(pathOf(folder), error)) {
    std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace devantrel::testing
