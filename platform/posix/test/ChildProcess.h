// A child process watched while it runs, held at a prompt and signalled:
// POSIX only (platform/posix/test/Process.cpp), for the POSIX-only tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Process.h"

namespace devantrel::testing {

struct ChildOptions {
  std::string cwd = ".";
  // "NAME=value" entries set in the child's environment over the inherited ones.
  std::vector<std::string> environment;
  // Standard descriptors (0, 1, 2) the child starts with closed.
  std::vector<int> closedDescriptors;
  // Standard descriptors the child starts with made non-blocking (O_NONBLOCK).
  std::vector<int> nonBlockingDescriptors;
  // The user (and group of the same number) the child runs as, for a test
  // run by root; a child that cannot become it, or as it cannot reach the
  // program or `cwd`, exits with status 125.
  std::optional<uid_t> user;
  // The further groups `user` is a member of.
  std::vector<gid_t> groups;
  // The most bytes the child can write to a file, as on a full file system
  // (its RLIMIT_FSIZE, with SIGXFSZ at its default action).
  std::optional<uint64_t> fileSizeLimit;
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

}  // namespace devantrel::testing
