// Runs a program as a child process with typed lines on its standard input.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devantrel::testing {

struct ProcessResult {
  std::string out;         // everything written to standard output
  std::string err;         // everything written to standard error
  int status = -1;         // exit status, or 128 + signal number
  long peakMemoryKiB = 0;  // the child's peak resident set size, where it is measured
};

// Runs `program` with `args` (the invocation name first) in folder `cwd`,
// feeding `input` to its standard input and closing it after. With a
// `fileSizeLimit`, the child can write no file beyond that many bytes, as on
// a full file system: its file size limit (RLIMIT_FSIZE) is set, and SIGXFSZ
// is left at its default action, so a child that does not ignore it itself
// ends by it.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& cwd = ".",
                         std::optional<uint64_t> fileSizeLimit = {});

struct ChildOptions {
  std::string cwd = ".";
  // "NAME=value" entries set in the child's environment over the inherited ones.
  std::vector<std::string> environment;
  // Standard descriptors (0, 1, 2) the child starts with closed.
  std::vector<int> closedDescriptors;
  // The user (and group of the same number) the child runs as, for a test
  // run by root; a child that cannot become it, or as it cannot reach the
  // program or `cwd`, exits with status 125.
  std::optional<uid_t> user;
};

// A child process watched while it runs: its standard input stays open until
// closed, so it can be held at a prompt, shown text awaited, and signalled.
// The child starts with every signal at its default action and none blocked.
// A child still running when this goes is killed.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Writes all of `bytes` to the child's standard input; false when the child
  // no longer reads it. May run on another thread than finish().
  bool write(std::string_view bytes);
  void closeInput();
  // Reads standard output until `text` has appeared in it, for at most `timeout`.
  bool waitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // What standard output has shown so far.
  const std::string& output() const { return result_.out; }
  bool signal(int signal);
  // Reads standard output and error to their end and reaps the child, with its
  // peak memory (ru_maxrss); a child still running after `timeout` is killed.
  // Standard input is left as it is.
  ProcessResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  bool readSome(int timeoutMs);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  ProcessResult result_;
};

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

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

}  // namespace devantrel::testing
