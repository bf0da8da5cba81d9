// The password typed on a terminal is not echoed, and the terminal's echo
// setting is as before once the line is read, whichever way the run ends:
// also by a signal, and across a stop. Text from a document shows on a
// terminal without its control bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
// openpty: <pty.h> on Linux, <util.h> on macOS and the other BSDs, <libutil.h>
// on FreeBSD.
#if __has_include(<pty.h>)
#include <pty.h>
#elif __has_include(<util.h>)
#include <util.h>
#else
#include <libutil.h>
#endif

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

class TerminalRun {
 public:
  // Starts devantrel with `args` (after the invocation name) on a new
  // pseudo-terminal, its controlling terminal in a session of its own. A
  // `stoppable` run has a process group of its own in this test's session
  // instead: its parent here keeps the group from being orphaned, so a stop
  // signal stops it, as in a shell's job.
  explicit TerminalRun(const std::string& cwd, std::vector<std::string> args = {},
                       bool stoppable = false) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(master_, &atStart_);
    args.insert(args.begin(), "devantrel");
    Launch launch = launchOf(DEVANTREL_EXE, args);
    std::vector<char*> argv;
    for (std::string& a : launch.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (stoppable) {
        setpgid(0, 0);
      } else {
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
      }
      // Every signal at its default action and none blocked, as a shell
      // starts a job: also when the tests run in a script's background job,
      // where SIGINT starts ignored, the interrupt character ends the run.
      for (int s = 1; s < NSIG; ++s) std::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      close(master_);
      close(slave_);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execv(launch.program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }

  // False on a machine that gives no pseudo-terminal.
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads what the terminal shows until `text` has appeared (or 10 s pass).
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (shown.find(text) == std::string::npos) {
      if (!readShown(deadline)) return shown.find(text) != std::string::npos;
    }
    return true;
  }

  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  void signal(int signal) { ASSERT_EQ(kill(pid_, signal), 0); }

  // Waits (10 s at most) until the run stops; false when it does not.
  bool waitStopped() {
    int status = 0;
    return waitUntil(
        [&] { return waitpid(pid_, &status, WNOHANG | WUNTRACED) == pid_ && WIFSTOPPED(status); });
  }

  // Waits until the run ends and gives its exit status, or 128 + the signal
  // that ended it; a run still going after 10 s is killed.
  int finish() {
    int status = 0;
    if (!waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Whether every setting of the terminal is as it was before the run.
  bool settingsAsAtStart() const {
    termios t;
    return tcgetattr(master_, &t) == 0 && t.c_iflag == atStart_.c_iflag &&
           t.c_oflag == atStart_.c_oflag && t.c_cflag == atStart_.c_cflag &&
           t.c_lflag == atStart_.c_lflag &&
           std::memcmp(t.c_cc, atStart_.c_cc, sizeof t.c_cc) == 0 &&
           cfgetispeed(&t) == cfgetispeed(&atStart_) && cfgetospeed(&t) == cfgetospeed(&atStart_);
  }

  bool echoes() const {
    termios t;
    return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO);
  }

  // Waits (10 s at most) until the echo setting is `on`. Unless `drained`,
  // what the terminal shows meanwhile is left unread, so a run with much to
  // show is held on its full terminal.
  bool waitForEcho(bool on, bool drained = true) {
    return waitUntil([&] { return echoes() == on; }, drained);
  }

  // Whether the run has not ended yet; it is left to finish() to reap.
  bool running() {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  std::string shown;

 private:
  // Reads what the terminal shows, waiting until `deadline` at most; false
  // when nothing more came.
  bool readShown(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;
    char buffer[4096];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    shown.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // Polls `done` every millisecond for 10 s at most, reading what is shown
  // meanwhile when `drained`, so the run never waits on a full terminal.
  template <typename Done>
  bool waitUntil(Done done, bool drained = true) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (drained) {
        readShown(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  termios atStart_ = {};
};

// The catalogue's locked document, opened by kLockedPassword.
void putLocked(const ScratchFolder& dir) {
  Bytes bytes = lockedDocument(passwordHash);
  writeFile(dir.file("locked.PDB"), std::string(bytes.begin(), bytes.end()));
}

TEST(Terminal, PasswordIsTypedWithoutEcho) {
  ScratchFolder dir;
  putLocked(dir);

  struct Case {
    std::string password;
    std::string ending;
    int status;
  };
  // Line editing stays on while echo is off: DEL takes back the X typed.
  for (const Case& c :
       {Case{"Open Sesame", "Done.  Choose", 0}, Case{"Open SesameX\x7f", "Done.  Choose", 0},
        // A wrong password's message ends its line on a terminal, and the
        // reason follows on a line of its own.
        Case{"wrongpass", "Program ending.\r\ndevantrel: wrong password\r\n", 255}}) {
    SCOPED_TRACE(c.password);
    TerminalRun run(dir.path());
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.echoes());
    ASSERT_TRUE(run.waitFor("-> "));
    run.type("locked\n");
    ASSERT_TRUE(run.waitFor("TXT) -> "));
    run.type("out.txt\n");
    ASSERT_TRUE(run.waitFor(kPasswordPrompt));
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

// Echo comes back as soon as the password is read, not at the end of the
// run: here the run is still held on its full terminal, with the records
// after the lock to show.
TEST(Terminal, EchoComesBackOnceThePasswordIsRead) {
  ScratchFolder dir;
  DocumentBuilder doc("Long");
  doc.addObject(lockedBy(passwordHash, kLockedPassword));
  for (int i = 0; i < 20000; ++i) doc.addTextResource("x");
  Bytes bytes = doc.build();
  writeFile(dir.file("long.PDB"), std::string(bytes.begin(), bytes.end()));
  TerminalRun run(dir.path(), {"long", "out.txt"});
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.waitFor(kPasswordPrompt)) << run.shown;
  run.type(kLockedPassword + "\n");
  EXPECT_TRUE(run.waitForEcho(true, /*drained=*/false));
  EXPECT_TRUE(run.running());
  ASSERT_TRUE(run.waitFor("Done.  Choose"));
  EXPECT_EQ(run.finish(), 0);
}

// A signal that ends the run at the password prompt puts the terminal's
// echo back before the process ends by it, and the output goes.
TEST(Terminal, EndingSignalAtThePasswordPromptPutsEchoBack) {
  ScratchFolder dir;
  putLocked(dir);
  for (int signal : {SIGUSR1, SIGALRM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    TerminalRun run(dir.path(), {"locked", "out.txt"});
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.waitFor(kPasswordPrompt)) << run.shown;
    ASSERT_FALSE(run.echoes());
    run.signal(signal);
    EXPECT_EQ(run.finish(), 128 + signal);
    EXPECT_TRUE(run.echoes());
    EXPECT_FALSE(fileExists(dir.file("out.txt")));
  }
}

// Stopped at the password prompt (Ctrl-Z), the run puts echo back while it
// is stopped, turns it off again when it goes on, and then converts; also
// when it is stopped a second time.
TEST(Terminal, StopAtThePasswordPromptPutsEchoBackWhileStopped) {
  ScratchFolder dir;
  putLocked(dir);
  TerminalRun run(dir.path(), {"locked", "out.txt"}, /*stoppable=*/true);
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.waitFor(kPasswordPrompt)) << run.shown;
  ASSERT_FALSE(run.echoes());
  for (int stop = 0; stop < 2; ++stop) {
    SCOPED_TRACE(stop);
    run.signal(SIGTSTP);
    ASSERT_TRUE(run.waitStopped());
    EXPECT_TRUE(run.echoes());
    run.signal(SIGCONT);
    EXPECT_TRUE(run.waitForEcho(false));
  }
  run.type(std::string(kLockedPassword) + "\n");
  ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.shown.find(kLockedPassword), std::string::npos) << run.shown;
  EXPECT_TRUE(run.echoes());
  EXPECT_TRUE(readFile(dir.file("out.txt")).ends_with("\t\t\"after\"\n"));
}

// A run leaves every setting of the terminal as it found it, however it
// ends: the interrupt character typed at either name prompt or while the
// output is open and echo was never turned off, a run that asks no
// password, and stops while a FIFO's reader holds the run after the
// password.
TEST(Terminal, SettingsAreLeftAsTheRunFoundThem) {
  ScratchFolder dir;
  Bytes plain = smallDocument();
  writeFile(dir.file("plain.PDB"), std::string(plain.begin(), plain.end()));
  DocumentBuilder doc("Locked");
  doc.addObject(lockedBy(passwordHash, kLockedPassword));
  doc.addTextResource(std::string(1024 * 1024, 'x'));
  Bytes locked = doc.build();
  writeFile(dir.file("locked.PDB"), std::string(locked.begin(), locked.end()));
  {
    SCOPED_TRACE("the interrupt character at a name prompt");
    TerminalRun run(dir.path());
    if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.waitFor("-> "));
    run.type("\x03");
    EXPECT_EQ(run.finish(), 128 + SIGINT);
    EXPECT_TRUE(run.settingsAsAtStart());
  }
  {
    SCOPED_TRACE("the interrupt character at the output's name prompt");
    TerminalRun run(dir.path());
    ASSERT_TRUE(run.waitFor("-> "));
    run.type("plain\n");
    ASSERT_TRUE(run.waitFor("TXT) -> "));
    run.type("\x03");
    EXPECT_EQ(run.finish(), 128 + SIGINT);
    EXPECT_TRUE(run.settingsAsAtStart());
  }
  {
    // The output is open, so whatever cleans up after a signal is in
    // place; echo was never turned off.
    SCOPED_TRACE("the interrupt character while a FIFO with no reader holds the run");
    ASSERT_EQ(mkfifo(dir.file("held.fifo").c_str(), 0600), 0);
    TerminalRun run(dir.path(), {"plain", "held.fifo"});
    ASSERT_TRUE(run.waitFor("Platform.")) << run.shown;
    // The run waits in the FIFO's opening (where the kernel tells).
    const std::string wchan = "/proc/" + std::to_string(run.pid()) + "/wchan";
    for (int i = 0; i < 200 && readFile(wchan) != "wait_for_partner"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.type("\x03");
    EXPECT_EQ(run.finish(), 128 + SIGINT);
    EXPECT_TRUE(run.settingsAsAtStart());
  }
  {
    SCOPED_TRACE("no password");
    TerminalRun run(dir.path(), {"plain", "out.txt"});
    ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
    EXPECT_EQ(run.finish(), 0);
    EXPECT_TRUE(run.settingsAsAtStart());
  }
  {
    SCOPED_TRACE("stops while a FIFO holds the run after the password");
    ASSERT_EQ(mkfifo(dir.file("out.fifo").c_str(), 0600), 0);
    int reader = open(dir.file("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TerminalRun run(dir.path(), {"locked", "out.fifo"}, /*stoppable=*/true);
    ASSERT_TRUE(run.waitFor(kPasswordPrompt)) << run.shown;
    run.type(kLockedPassword + "\n");
    ASSERT_TRUE(run.waitForEcho(true));
    for (int stop = 0; stop < 2; ++stop) {
      run.signal(SIGTSTP);
      ASSERT_TRUE(run.waitStopped());
      run.signal(SIGCONT);
    }
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    size_t got = 0;
    char buffer[65536];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got += static_cast<size_t>(n);
    close(reader);
    ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
    EXPECT_EQ(run.finish(), 0);
    EXPECT_GT(got, 1024u * 1024);
    EXPECT_TRUE(run.settingsAsAtStart());
  }
}

// A password typed ahead of its prompt, with the names, is taken: turning
// echo off keeps what was typed.
TEST(Terminal, PasswordTypedAheadOfItsPromptIsTaken) {
  ScratchFolder dir;
  putLocked(dir);
  TerminalRun run(dir.path());
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  run.type("locked\nout.txt\n" + kLockedPassword + "\n");
  ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
  EXPECT_EQ(run.finish(), 0);
  EXPECT_TRUE(readFile(dir.file("out.txt")).ends_with("\t\t\"after\"\n"));
}

// On a terminal, the control bytes of a document's name show as '?', so no
// document can send escape sequences to it, the 8-bit ones 0x80-0x9F too (a
// raw 0x9B is a CSI on some terminals); on a console that is not a
// terminal, also when standard input is one, and in the folio source, the
// name stays as stored.
TEST(Terminal, ControlBytesOfTheNameShowAsQuestionMarks) {
  ScratchFolder dir;
  const std::string name = "Bad\x1b[2J\x07\x7f\xe9!\t\x80\x9b\x9f\xa0";
  DocumentBuilder doc(name);
  doc.addTextResource("text");
  Bytes bytes = doc.build();
  writeFile(dir.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
  const std::string header = "# Vantrel folio source file for '" + name + "'\n";

  TerminalRun run(dir.path(), {"doc", "out.txt"});
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
  EXPECT_EQ(run.finish(), 0);
  EXPECT_NE(run.shown.find("Found database 'Bad?[2J??\xe9!????\xa0', 1 records\r\n"),
            std::string::npos)
      << run.shown;
  EXPECT_EQ(run.shown.find('\x1b'), std::string::npos);
  EXPECT_NE(readFile(dir.file("out.txt")).find(header), std::string::npos);

  // Standard input on a terminal does not make the console one.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ProcessResult r =
      runProcess("/bin/sh",
                 shellArgs("exec \"$0\" \"$@\" doc out.txt <'" + std::string(ttyname(slave)) + "'",
                           DEVANTREL_EXE),
                 "", dir.path());
  close(slave);
  close(master);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Found database '" + name + "', 1 records\n"), std::string::npos);
  EXPECT_NE(readFile(dir.file("out.txt")).find(header), std::string::npos);
}

// A shelf on a terminal: the locked documents are asked for at the end, in
// turn, with no echo; a later lock as a single run asks; a wrong answer is
// told at once and not asked again; each gets a second line, and the
// summary counts what came of them. The one progress line goes to standard
// error and is erased.
TEST(Terminal, ShelfAsksForLockedDocumentsAtTheEnd) {
  ScratchFolder dir;
  auto put = [&](const std::string& name, const Bytes& bytes) {
    writeFile(dir.file(name), std::string(bytes.begin(), bytes.end()));
  };
  put("plain.pdb", smallDocument());
  put("locked.pdb", lockedDocument(passwordHash));
  put("two.pdb", twoLocks(passwordHash));
  put("bad.pdb", lockedDocument(passwordHash));
  std::filesystem::create_directory(pathOf(dir.file("out")));
  TerminalRun run(dir.path(), {"-t", "out", "-j2", "plain.pdb", "locked.pdb", "two.pdb", "bad.pdb",
                               "gone.pdb"});
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal here";
  ASSERT_TRUE(run.waitFor("Enter Password to unlock locked.pdb: ")) << run.shown;
  EXPECT_TRUE(run.waitForEcho(false));
  run.type(kLockedPassword + "\n");
  ASSERT_TRUE(run.waitFor("Enter Password to unlock two.pdb: ")) << run.shown;
  run.type("first\n");
  ASSERT_TRUE(run.waitFor(kPasswordPrompt)) << run.shown;
  run.type("second\n");
  ASSERT_TRUE(run.waitFor("Enter Password to unlock bad.pdb: ")) << run.shown;
  run.type("wrong\n");
  ASSERT_TRUE(run.waitFor("to exit.\r\n")) << run.shown;
  EXPECT_EQ(run.finish(), 1);
  // What the terminal shows, with its line ends as the run wrote them and
  // the progress line's drawings (a CR, the line, a CR) taken out.
  std::string shown = std::regex_replace(run.shown, std::regex("\r[^\r\n]*\r(?!\n)"), "");
  shown = std::regex_replace(shown, std::regex("\r\n"), "\n");
  EXPECT_EQ(shown, kBanner +
                       "plain.pdb: 1 record -> out/plain.txt\n"
                       "locked.pdb: needs a password\n"
                       "two.pdb: needs a password\n"
                       "bad.pdb: needs a password\n"
                       "gone.pdb: Error: Can't read file gone.PDB\n"
                       "devantrel: gone.PDB: No such file or directory\n"
                       "Enter Password to unlock locked.pdb: \n"
                       "locked.pdb: 3 records -> out/locked.txt\n"
                       "Enter Password to unlock two.pdb: \n"
                       "Enter Password to unlock this doc: \n"
                       "two.pdb: 3 records -> out/two.txt\n"
                       "Enter Password to unlock bad.pdb: \n"
                       "bad.pdb: wrong password\n"
                       "devantrel: bad.pdb: wrong password\n"
                       "5 documents: 3 converted, 1 error, 1 wrong password.\n" +
                       kDone)
      << run.shown;
  EXPECT_EQ(folderEntries(dir.file("out")),
            (std::vector<std::string>{"locked.txt", "plain.txt", "two.txt"}));
}

// Everything the terminal `master` has to show now.
std::string drain(int master) {
  std::string shown;
  char buffer[4096];
  pollfd p = {master, POLLIN, 0};
  while (poll(&p, 1, 100) > 0) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
  }
  return shown;
}

// File names show on a terminal with their control codes as '?' (C0, DEL,
// U+0080-U+009F and stray bytes 0x80-0x9F), valid letters as they are; each
// stream is judged by itself, so the name goes as it is to the one that is a
// pipe or a file: in the console's Error: line and in the reason, of a
// single run and of a shelf.
TEST(Terminal, FileNamesShowWithoutTheirControlCodes) {
  ScratchFolder dir;
  Bytes bytes = smallDocument();
  writeFile(dir.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
  const std::string name =
      "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
      "31m\x9b\xe9\xe2\x82\xac";
  const std::string shown = "?]0;owned??[2J?31m?\xe9\xe2\x82\xac";
  struct Case {
    std::vector<std::string> args;
    std::string line, reason;  // with NAME for the name
  };
  const Case cases[] = {
      {{name + ".pdb", "out.txt"},
       "Error: Can't read file NAME.PDB",
       "devantrel: NAME.PDB: No such file or directory"},
      {{"doc", "missing/" + name + ".txt"},
       "Error: Can't create file missing/NAME.txt",
       "devantrel: missing/NAME.txt: No such file or directory"},
      {{"-t", "out", name + ".pdb"},
       "NAME.pdb: Error: Can't read file NAME.PDB",
       "devantrel: NAME.PDB: No such file or directory"},
  };
  std::filesystem::create_directory(pathOf(dir.file("out")));
  auto with = [](std::string text, const std::string& n) {
    for (size_t at; (at = text.find("NAME")) != std::string::npos;) text.replace(at, 4, n);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    {
      TerminalRun run(dir.path(), c.args);
      if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
      ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
      EXPECT_EQ(run.finish(), 1);
      EXPECT_NE(run.shown.find(with(c.line, shown) + "\r\n"), std::string::npos) << run.shown;
      EXPECT_NE(run.shown.find(with(c.reason, shown) + "\r\n"), std::string::npos) << run.shown;
      EXPECT_EQ(run.shown.find_first_of("\x1b\x07\x9b"), std::string::npos) << run.shown;
    }
    // One of the two streams on a terminal, the other a pipe.
    for (const char* onTerminal : {">", "2>"}) {
      SCOPED_TRACE(onTerminal);
      int master = -1, slave = -1;
      ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
      std::vector<std::string> args =
          shellArgs("exec \"$0\" \"$@\" " + std::string(onTerminal) + "'" + ttyname(slave) + "'",
                    DEVANTREL_EXE);
      args.insert(args.end(), c.args.begin(), c.args.end());
      ProcessResult r = runProcess("/bin/sh", args, "", dir.path());
      std::string terminal = drain(master);
      close(slave);
      close(master);
      EXPECT_EQ(r.status, 1);
      bool outOnTerminal = std::string(onTerminal) == ">";
      const std::string& piped = outOnTerminal ? r.err : r.out;
      const std::string& pipedText = outOnTerminal ? c.reason : c.line;
      const std::string& terminalText = outOnTerminal ? c.line : c.reason;
      EXPECT_NE(terminal.find(with(terminalText, shown) + "\r\n"), std::string::npos) << terminal;
      EXPECT_EQ(terminal.find_first_of("\x1b\x07\x9b"), std::string::npos) << terminal;
      EXPECT_NE(piped.find(with(pipedText, name) + "\n"), std::string::npos) << piped;
    }
  }
}

// The notice of a run waiting for another's copy into its output names the
// output on a terminal with its control codes as '?' too.
TEST(Terminal, TheWaitNoticeShowsTheNameWithoutItsControlCodes) {
  ScratchFolder dir;
  Bytes bytes = smallDocument();
  writeFile(dir.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
  const std::string name = "\x1b[2Jout\x07.txt";
  writeFile(dir.file(name), "earlier");
  // Held as a run in its copy-in holds it.
  int held = ::open(dir.file(name).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  TerminalRun run(dir.path(), {"doc", name});
  if (!run.started()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  EXPECT_TRUE(run.waitFor("devantrel: ?[2Jout?.txt: waiting for another run writing into it\r\n"))
      << run.shown;
  ::close(held);
  ASSERT_TRUE(run.waitFor("Done.  Choose")) << run.shown;
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.shown.find_first_of("\x1b\x07"), std::string::npos) << run.shown;
}

}  // namespace
}  // namespace devantrel::testing
