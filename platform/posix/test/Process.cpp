#include "tests/support/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/posix/test/ChildProcess.h"

extern char** environ;

namespace devantrel::testing {

namespace {

int statusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// The inherited environment with `overrides` ("NAME=value") set over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                [&](const std::string& o) { return nameOf(o) == nameOf(entry); });
    if (!replaced) result.push_back(entry);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

// The peak memory of a child in KiB: Linux and the BSDs count ru_maxrss in
// KiB, macOS in bytes.
long peakMemoryKiB(const rusage& usage) {
#ifdef __APPLE__
  return static_cast<long>(usage.ru_maxrss / 1024);
#else
  return static_cast<long>(usage.ru_maxrss);
#endif
}

}  // namespace

// A child process run to its end: a ChildProcess whose input is written
// beside the reading of its output, so that neither side waits on the other.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& cwd,
                         std::optional<uint64_t> fileSizeLimit) {
  ChildOptions options;
  options.cwd = cwd;
  options.fileSizeLimit = fileSizeLimit;
  ChildProcess child(program, args, options);
  std::thread writer([&] {
    child.write(input);
    child.closeInput();
  });
  ProcessResult result = child.finish(std::chrono::minutes(10));
  writer.join();
  return result;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  // A child that ends before reading all its input must fail the write, not
  // end the test.
  std::signal(SIGPIPE, SIG_IGN);
  // Close-on-exec, so that no other child holds these pipes open.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> environment = environmentWith(options.environment);
  Launch launch = launchOf(program, args);
  std::vector<char*> envp, argv;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& a : launch.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (int fd : options.closedDescriptors) close(fd);
    for (int fd : options.nonBlockingDescriptors)
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A signal that dumps core leaves no core file in the test's folder.
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.user) {
      // Also when that user may not reach the program or the folder.
      gid_t group = static_cast<gid_t>(*options.user);
      if (setgroups(options.groups.size(), options.groups.data()) != 0 || setgid(group) != 0 ||
          setuid(*options.user) != 0 || access(program.c_str(), X_OK) != 0 ||
          chdir(options.cwd.c_str()) != 0) {
        _exit(125);
      }
    }
    if (chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit) {
      // rlim_t is as wide as the file offset: 64 bits with large-file support.
      static_assert(sizeof(rlim_t) >= sizeof(uint64_t));
      rlimit limit = {static_cast<rlim_t>(*options.fileSizeLimit),
                      static_cast<rlim_t>(*options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    execve(launch.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

bool ChildProcess::write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void ChildProcess::closeInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

bool ChildProcess::readSome(int timeoutMs) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (out_ < 0 && err_ < 0) return false;
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[65536];
    ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      (i == 0 ? result_.out : result_.err).append(buffer, static_cast<size_t>(n));
    } else {
      close(fds[i].fd);
      (i == 0 ? out_ : err_) = -1;
    }
  }
  return true;
}

bool ChildProcess::waitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (result_.out.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    readSome(static_cast<int>(left.count()));
  }
  return true;
}

bool ChildProcess::signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

ProcessResult ChildProcess::finish(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  while (out_ >= 0 || err_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      // A child that never ends fails the test instead of holding it.
      kill(pid_, SIGKILL);
      killed = true;
    }
    readSome(killed ? -1 : static_cast<int>(left.count()));
  }
  int status = 0;
  rusage usage = {};
  while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result_.status = statusOf(status);
  result_.peakMemoryKiB = peakMemoryKiB(usage);
  return result_;
}

const int kWrongPasswordStatus = 255;  // -1 as the shell sees it
const char* const kNullDevice = "/dev/null";
// A device that fails every write: Linux has one, not every POSIX system.
const char* const kFullDevice = ::access("/dev/full", W_OK) == 0 ? "/dev/full" : nullptr;
const bool kCanLimitFileSize = true;

void removeTree(const std::string& folder) {
  std::error_code ignored;
  // Folders made read-only by a test are opened up again first.
  for (std::filesystem::recursive_directory_iterator entry(folder, ignored), end; entry != end;
       entry.increment(ignored)) {
    if (entry->is_directory(ignored)) {
      std::filesystem::permissions(entry->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(folder, ignored);
}

bool isDevice(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool makeHardLink(const std::string& existing, const std::string& link) {
  return ::link(existing.c_str(), link.c_str()) == 0;
}

bool makeSymbolicLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0 && fileExists(link);
}

}  // namespace devantrel::testing
