// The password typed on a terminal is not echoed, and the terminal's echo
// setting is as before once the line is read, whichever way the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "lock/Password.h"
#include "tests/builder/DocumentBuilder.h"
#include "tests/support/Process.h"

namespace devantrel::testing {
namespace {

class TerminalRun {
 public:
  // Starts devantrel with no arguments on a new pseudo-terminal.
  explicit TerminalRun(const std::string& cwd) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      close(master_);
      close(slave_);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execl(DEVANTREL_EXE, "devantrel", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0) finish();
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // False on a machine that gives no pseudo-terminal.
  bool started() const { return pid_ > 0; }

  // Reads what the terminal shows until `text` has appeared (or 10 s pass).
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return shown.find(text) != std::string::npos;
      shown.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool echoes() const {
    termios t;
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ECHO);
  }

  std::string shown;

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
};

TEST(Terminal, PasswordIsTypedWithoutEcho) {
  ScratchFolder dir;
  DocumentBuilder doc("Locked");
  ObjectSpec lock;
  lock.type = 11;
  lock.record = static_cast<int16_t>(passwordHash("hunter2"));
  doc.addObject(lock);
  doc.addTextResource("after");
  Bytes bytes = doc.build();
  writeFile(dir.file("locked.PDB"), std::string(bytes.begin(), bytes.end()));

  struct Case {
    std::string password;
    std::string ending;
    int status;
  };
  for (const Case& c : {Case{"Hunter 2", "Done.  Choose", 0},
                        Case{"wrongpass", "Program ending.", 255}}) {
    SCOPED_TRACE(c.password);
    TerminalRun run(dir.path());
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.echoes());
    ASSERT_TRUE(run.waitFor("-> "));
    run.type("locked\n");
    ASSERT_TRUE(run.waitFor("TXT) -> "));
    run.type("out.txt\n");
    ASSERT_TRUE(run.waitFor("Enter Password to unlock this doc: "));
    run.type(c.password + "\n");
    ASSERT_TRUE(run.waitFor(c.ending));
    EXPECT_EQ(run.finish(), c.status);
    // Names are echoed as usual; the password is not, and a line end follows it.
    EXPECT_NE(run.shown.find("-> locked\r\n"), std::string::npos) << run.shown;
    EXPECT_EQ(run.shown.find(c.password), std::string::npos) << run.shown;
    EXPECT_NE(run.shown.find("unlock this doc: \r\n"), std::string::npos) << run.shown;
    EXPECT_TRUE(run.echoes());
  }
}

}  // namespace
}  // namespace devantrel::testing
