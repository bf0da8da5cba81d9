/*
 * Starts a child program with pipes on its three standard streams, and does file work through
 * system calls and the filesystem library. After the fork the child wires up its pipes and execs;
 * the parent moves bytes in a poll loop until both outputs have ended and the input is closed, and
 * only then reaps the child for its status. Pipe and fork failures throw, while a failed step in
 * the child shows as exit status 125 to 127.
 */
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/Process.h"

namespace devantrel::testing {

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& cwd,
                         std::optional<uint64_t> fileSizeLimit) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open here would keep the child from ever seeing the end of its own
    // input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (fileSizeLimit) {
      // An ignored signal stays ignored across exec.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {*fileSizeLimit, *fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  // With the parent's copies of the write ends open, the reads below would never report end of
  // file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  // poll skips negative descriptors, so -1 marks a finished pipe.
  pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
  int open = 2;
  while (open > 0 || fds[2].fd >= 0) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP can come without POLLIN; the read then returns 0 and the pipe is closed.
      if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
        char buffer[65536];
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        } else {
          close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    if (fds[2].fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = (fds[2].revents & POLLOUT)
                      ? write(fds[2].fd, input.data() + written, input.size() - written)
                      : -1;
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Exit status 3 stays 3; death by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

const int kWrongPasswordStatus = 255;  // -1 as the shell sees it
const char* const kNullDevice = "/dev/null";
const char* const kFullDevice = "/dev/full";
const bool kCanLimitFileSize = true;

void removeTree(const std::string& folder) {
  std::error_code ignored;
  // Folders made read-only by a test are opened up again first.
  for (std::filesystem::recursive_directory_iterator entry(folder, ignored), end; entry != end;
       entry.increment(ignored)) {
    // Runs before the iterator advances, so the folder can be entered next.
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
  // symlink() succeeds even for a missing target, hence the second check.
  return ::symlink(target.c_str(), link.c_str()) == 0 && fileExists(link);
}

}  // namespace devantrel::testing
