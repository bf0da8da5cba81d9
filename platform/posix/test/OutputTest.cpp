// The output's life on POSIX: the folio source goes to a new file, which
// only a complete run makes the output; every road that ends a run before
// that leaves every file as it found it. Each road is forced by the test
// hook DEVANTREL_OUTPUT_ROAD, so that every one is taken whatever the kernel
// and the file system would choose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "driver/Run.h"
#include "lock/Password.h"
#include "platform/posix/Capabilities.h"
#include "platform/posix/test/ChildProcess.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

// More than the output's buffer, so that part of the folio source is in the
// new file while the run waits at the password prompt.
constexpr size_t kLargeText = 300 * 1024;
const std::string kRightPassword = kLockedPassword + "\n";
const std::string kOld = "old contents";
constexpr auto kPrivate = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

struct Road {
  const char* name;
  const char* hook;  // DEVANTREL_OUTPUT_ROAD
  bool linked;       // the output has a second hard link, which a rename would break
  bool renames;      // the commit renames (a new inode); else it copies in
};
// Whether this system can take `road`: an unnamed new file is made only
// where the system has them and names them through procfs.
bool takenHere(const Road& road) {
  return std::string(road.hook).find("named") != std::string::npos ||
         (capabilities::kUnnamedFiles && capabilities::procfsDescriptors());
}

const Road kRoads[] = {
    {"unnamed file, renamed", "", false, true},
    {"named file, renamed", "named", false, true},
    {"unnamed file, copied in", "copy", false, false},
    {"named file, copied in", "named,copy", false, false},
    {"unnamed file in the temporary folder", "temporary", false, false},
    {"named file in the temporary folder", "temporary,named", false, false},
    {"a second hard link", "", true, false},
};

// The named new file of a run on "out.txt" in `folder`; empty when there is
// none.
std::string namedNewFileIn(const std::string& folder) {
  for (const std::string& entry : folderEntries(folder)) {
    if (entry.starts_with(".out.txt.")) return folder + "/" + entry;
  }
  return "";
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class OutputRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_.file("tmp"));
    put("doc.PDB", lockedDocument(passwordHash, std::string(kLargeText, 'x')));
    // The whole output of the document, from a run on nothing yet.
    ProcessResult r =
        runProcess(DEVANTREL_EXE, {"devantrel", "doc", "whole.txt"}, kRightPassword, dir_.path());
    ASSERT_EQ(r.status, 0) << r.out;
    whole_ = readFile(dir_.file("whole.txt"));
    std::filesystem::remove(dir_.file("whole.txt"));
  }

  void put(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }

  ChildOptions options(const Road& road) const {
    ChildOptions o;
    o.cwd = dir_.path();
    o.environment = {std::string("DEVANTREL_OUTPUT_ROAD=") + road.hook,
                     "TMPDIR=" + dir_.file("tmp")};
    return o;
  }

  // The old output, and its second name where the road has one.
  void putOldOutput(const Road& road) {
    std::filesystem::remove(dir_.file("out.txt"));
    std::filesystem::remove(dir_.file("link.txt"));
    writeFile(dir_.file("out.txt"), kOld);
    if (road.linked) {
      ASSERT_EQ(link(dir_.file("out.txt").c_str(), dir_.file("link.txt").c_str()), 0);
    }
  }

  std::vector<std::string> expectedEntries(const Road& road) const {
    std::vector<std::string> entries = {"doc.PDB", "out.txt", "tmp"};
    if (road.linked) entries.insert(entries.begin() + 1, "link.txt");
    return entries;
  }

  // Where the new file of a run waiting at its prompt is: a name in the
  // folder or the temporary folder, or, unnamed, only a descriptor of the
  // process. Empty when there is none.
  std::string newFileOf(pid_t pid) const {
    for (const std::string& folder : {dir_.path(), dir_.file("tmp")}) {
      if (std::string named = namedNewFileIn(folder); !named.empty()) return named;
    }
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds)) {
      std::error_code error;
      std::string target = std::filesystem::read_symlink(fd.path(), error).string();
      if (target.ends_with(" (deleted)") && target.find("devantrel-") != std::string::npos) {
        return fd.path().string();
      }
    }
    return "";
  }

  ScratchFolder dir_;
  std::string whole_;
};

// Every road, and every way a run ends: a wrong password, a signal that ends
// the process, SIGKILL, and the right password. The earlier output is kept
// byte for byte until a complete run replaces it.
TEST_F(OutputRoads, OnlyACompleteRunReplacesTheOutput) {
  struct Ending {
    const char* name;
    int signal;  // sent at the prompt; 0 for a typed line
    std::string typed;
  };
  const Ending endings[] = {
      {"wrong password", 0, "wrong\n"},
      {"SIGTERM at the prompt", SIGTERM, ""},
      {"SIGKILL at the prompt", SIGKILL, ""},
      {"right password", 0, kRightPassword},
  };
  for (const Road& road : kRoads) {
    if (!takenHere(road)) continue;
    for (const Ending& ending : endings) {
      SCOPED_TRACE(std::string(road.name) + ", " + ending.name);
      putOldOutput(road);
      const ino_t inode = inodeOf(dir_.file("out.txt"));
      ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(road));
      ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
      // The road taken: the new file holds the text so far, named where the
      // road names it, and the output is untouched meanwhile.
      std::string fresh = newFileOf(child.pid());
      ASSERT_NE(fresh, "");
      bool named = std::string(road.hook).find("named") != std::string::npos;
      bool temporary = std::string(road.hook).find("temporary") != std::string::npos;
      EXPECT_EQ(fresh.starts_with("/proc/"), !named);
      if (named) {
        EXPECT_EQ(fresh.starts_with(dir_.file("tmp/")), temporary);
        // The temporary folder is shared: its new file is the user's alone.
        if (temporary) {
          EXPECT_EQ(std::filesystem::status(fresh).permissions(), kPrivate);
        }
      }
      EXPECT_GT(std::filesystem::file_size(fresh), kLargeText / 2);
      EXPECT_EQ(readFile(dir_.file("out.txt")), kOld);
      if (ending.signal != 0) {
        ASSERT_TRUE(child.signal(ending.signal));
      } else {
        child.write(ending.typed);
      }
      child.closeInput();
      ProcessResult r = child.finish();
      bool wrong = ending.signal == 0 && ending.typed != kRightPassword;
      EXPECT_EQ(programError(r.err), wrong ? "devantrel: wrong password\n" : "");
      std::string expected = kOld;
      if (ending.signal != 0) {
        EXPECT_EQ(r.status, 128 + ending.signal);
      } else if (ending.typed == kRightPassword) {
        EXPECT_EQ(r.status, 0) << r.out;
        expected = whole_;
        EXPECT_EQ(inodeOf(dir_.file("out.txt")) != inode, road.renames);
      } else {
        EXPECT_EQ(r.status, 255);
      }
      EXPECT_TRUE(readFile(dir_.file("out.txt")) == expected) << "not the expected output";
      if (road.linked) {
        EXPECT_TRUE(readFile(dir_.file("link.txt")) == expected);
      }
      std::vector<std::string> entries = folderEntries(dir_.path());
      if (ending.signal == SIGKILL && named && !temporary) {
        // SIGKILL leaves at most the named new file beside the output.
        ASSERT_EQ(entries.size(), expectedEntries(road).size() + 1);
        EXPECT_TRUE(entries[0].starts_with(".out.txt."));
        std::filesystem::remove(dir_.file(entries[0]));
        entries.erase(entries.begin());
      }
      EXPECT_EQ(entries, expectedEntries(road));
      if (!(ending.signal == SIGKILL && named && temporary)) {
        EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
      }
      std::filesystem::remove_all(dir_.file("tmp"));
      std::filesystem::create_directory(dir_.file("tmp"));
    }
  }
}

// Every signal that ends the process leaves the earlier output, and the
// process then ends by that same signal.
TEST_F(OutputRoads, EndingSignalKeepsTheEarlierOutput) {
  // SIGILL sent from outside is no fault of the program, and must end it
  // too (a sanitizer build leaves SIGILL to the default action).
  const int signals[] = {SIGINT,   SIGTERM,      SIGHUP,   SIGQUIT, SIGUSR1,   SIGUSR2,
                         SIGALRM,  SIGXCPU,      SIGPROF,  SIGTRAP, SIGVTALRM, SIGSYS,
#ifdef SIGPOLL
                         SIGPOLL,
#endif
#ifdef SIGPWR
                         SIGPWR,
#endif
#ifdef SIGRTMIN
                         SIGRTMIN, SIGRTMIN + 1, SIGRTMAX,
#endif
                         SIGILL};
  for (const Road& road : {kRoads[0], kRoads[1], kRoads[6]}) {
    for (int signal : signals) {
      SCOPED_TRACE(std::string(road.name) + ", " + strsignal(signal));
      putOldOutput(road);
      ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(road));
      ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
      if (!child.signal(signal)) {
        // qemu-user keeps the highest real-time signals for itself: a
        // program under it (this test) cannot send them.
        ASSERT_TRUE(kUnderEmulator && errno == EINVAL) << strerror(errno);
        continue;
      }
      ProcessResult r = child.finish();
      EXPECT_EQ(r.status, 128 + signal);
      EXPECT_EQ(programError(r.err), "");
      EXPECT_EQ(readFile(dir_.file("out.txt")), kOld);
      std::vector<std::string> entries = folderEntries(dir_.path());
      if (kUnderEmulator && signal == SIGILL && entries[0].starts_with(".out.txt.")) {
        // qemu-user ends itself on a SIGILL sent from outside before the
        // program's handler runs, as SIGKILL would: the named new file stays.
        std::filesystem::remove(dir_.file(entries[0]));
        entries.erase(entries.begin());
      }
      EXPECT_EQ(entries, expectedEntries(road));
    }
  }
}

// The moments of the output's life that only a race would reach, reached
// by the test hook's signal: none leaves a new file behind. A signal just
// after a named new file is made waits until a discard can find it; a
// second signal during a removal (the first signal's, or the discard of a
// run that ends on a wrong password) waits until the removal is done; a
// signal during a copy-in waits until the commit is done, and the output
// is then whole.
TEST_F(OutputRoads, SignalAtAMomentOfTheLife) {
  struct Case {
    const char* hook;
    int sent;           // at the prompt; 0 for none
    std::string typed;  // after it
    int status;
    bool committed;
  };
  const Case cases[] = {
      {"named,signal-when-made", 0, "", 128 + SIGTERM, false},
      {"named,signal-when-removing", SIGTERM, "", 128 + SIGTERM, false},
      {"named,signal-when-removing", 0, "wrong\n", 128 + SIGINT, false},
      {"named,temporary,signal-when-removing", 0, "wrong\n", 128 + SIGINT, false},
      {"copy,signal-when-copying", 0, kRightPassword, 128 + SIGTERM, true},
      {"named,copy,signal-when-copying", 0, kRightPassword, 128 + SIGTERM, true},
      {"temporary,signal-when-copying", 0, kRightPassword, 128 + SIGTERM, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hook) + " " + c.typed);
    writeFile(dir_.file("out.txt"), kOld);
    ChildOptions o;
    o.cwd = dir_.path();
    o.environment = {std::string("DEVANTREL_OUTPUT_ROAD=") + c.hook, "TMPDIR=" + dir_.file("tmp")};
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, o);
    if (c.sent != 0 || !c.typed.empty()) {
      ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    }
    if (c.sent != 0) {
      ASSERT_TRUE(child.signal(c.sent));
    }
    child.write(c.typed);
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(readFile(dir_.file("out.txt")) == (c.committed ? whole_ : kOld));
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.txt", "tmp"}));
    EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
  }
}

// Run A waits at its prompt while run B, on the same output, finishes: A's
// wrong password leaves B's output whole, and A's right one replaces it with
// A's own text whole.
TEST_F(OutputRoads, TwoRunsOnOneOutput) {
  put("plain.PDB", twoLabels("from run B"));
  ProcessResult b = runProcess(DEVANTREL_EXE, {"devantrel", "plain", "b.txt"}, "", dir_.path());
  ASSERT_EQ(b.status, 0);
  const std::string fromB = readFile(dir_.file("b.txt"));
  std::filesystem::remove(dir_.file("b.txt"));
  for (const Road& road : {kRoads[0], kRoads[1], kRoads[2]}) {
    for (const std::string& typed : {std::string("wrong\n"), kRightPassword}) {
      SCOPED_TRACE(std::string(road.name) + ", " + typed);
      std::filesystem::remove(dir_.file("shared.txt"));
      ChildProcess a(DEVANTREL_EXE, {"devantrel", "doc", "shared.txt"}, options(road));
      ASSERT_TRUE(a.waitForOutput(kPasswordPrompt)) << a.output();
      ChildProcess runB(DEVANTREL_EXE, {"devantrel", "plain", "shared.txt"}, options(road));
      runB.closeInput();
      ASSERT_EQ(runB.finish().status, 0);
      ASSERT_EQ(readFile(dir_.file("shared.txt")), fromB);
      a.write(typed);
      a.closeInput();
      ProcessResult r = a.finish();
      EXPECT_EQ(r.status, typed == kRightPassword ? 0 : 255);
      EXPECT_TRUE(readFile(dir_.file("shared.txt")) == (typed == kRightPassword ? whole_ : fromB));
      EXPECT_EQ(folderEntries(dir_.path()),
                (std::vector<std::string>{"doc.PDB", "plain.PDB", "shared.txt", "tmp"}));
    }
  }
}

// The folder renamed while the run waits: the new file goes with it, so a
// wrong password leaves only the old output in the renamed folder, and the
// right one puts the output there.
TEST_F(OutputRoads, FolderRenamedWhileTheRunWaits) {
  for (const Road& road : {kRoads[0], kRoads[1], kRoads[2]}) {
    for (const std::string& typed : {std::string("wrong\n"), kRightPassword}) {
      SCOPED_TRACE(std::string(road.name) + ", " + typed);
      std::filesystem::remove_all(dir_.file("moved"));
      std::filesystem::create_directory(dir_.file("dir"));
      writeFile(dir_.file("dir/out.txt"), kOld);
      ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "dir/out.txt"}, options(road));
      ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
      std::filesystem::rename(dir_.file("dir"), dir_.file("moved"));
      child.write(typed);
      child.closeInput();
      ProcessResult r = child.finish();
      EXPECT_EQ(r.status, typed == kRightPassword ? 0 : 255) << r.out;
      EXPECT_EQ(folderEntries(dir_.file("moved")), std::vector<std::string>{"out.txt"});
      EXPECT_TRUE(readFile(dir_.file("moved/out.txt")) ==
                  (typed == kRightPassword ? whole_ : kOld));
      EXPECT_FALSE(fileExists(dir_.file("dir")));
    }
  }
}

// The named new file is removed only while its dot name still designates
// it: a file put under that name while the run waits survives the run's
// end, and the earlier output stays as it was.
TEST_F(OutputRoads, NamedNewFileRemovedOnlyWhileItsNameHoldsIt) {
  const Road& named = kRoads[1];
  for (int signal : {0, SIGTERM}) {
    SCOPED_TRACE(signal);
    putOldOutput(named);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(named));
    ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    std::string fresh = newFileOf(child.pid());
    ASSERT_TRUE(fresh.starts_with(dir_.path() + "/.out.txt.")) << fresh;
    writeFile(dir_.file("other"), "another file");
    std::filesystem::rename(dir_.file("other"), fresh);
    if (signal != 0) {
      child.signal(signal);
    } else {
      child.write("wrong\n");
    }
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, signal != 0 ? 128 + signal : 255);
    EXPECT_EQ(readFile(fresh), "another file");
    EXPECT_EQ(readFile(dir_.file("out.txt")), kOld);
    std::filesystem::remove(fresh);
  }
}

// The dot name of a named new file cannot be foretold: runs one after the
// other, and two at once, each have their own.
TEST_F(OutputRoads, DotNamesCannotBeForetold) {
  const Road& named = kRoads[1];
  std::vector<std::string> seen;
  for (int run = 0; run < 2; ++run) {
    putOldOutput(named);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(named));
    ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    seen.push_back(newFileOf(child.pid()));
    child.write("wrong\n");
    child.closeInput();
    EXPECT_EQ(child.finish().status, 255);
  }
  ChildProcess a(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(named));
  ChildProcess b(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(named));
  ASSERT_TRUE(a.waitForOutput(kPasswordPrompt) && b.waitForOutput(kPasswordPrompt));
  std::vector<std::string> entries = folderEntries(dir_.path());
  ASSERT_EQ(entries.size(), 5u);  // the two dot names, doc.PDB, out.txt, tmp
  seen.insert(seen.end(), entries.begin(), entries.begin() + 2);
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(seen[i]);
    EXPECT_NE(seen[i].find(".out.txt."), std::string::npos);
    for (size_t j = 0; j < i; ++j)
      EXPECT_NE(seen[i].substr(seen[i].rfind('/') + 1), seen[j].substr(seen[j].rfind('/') + 1));
  }
}

// A write failure in a working folder deeper than any path can name: the
// new file is removed all the same, and the old output kept.
TEST_F(OutputRoads, WriteFailureInAFolderDeeperThanAPath) {
  const std::string level(200, 'd');
  std::string script =
      "set -e; for i in $(seq 25); do mkdir " + level + "; cd -P " + level + "; done; cp ../";
  for (int i = 1; i < 25; ++i) script += "../";
  script +=
      "doc.PDB doc.PDB; echo old > out.txt; ulimit -f 64; set +e; \"$0\" \"$@\" doc out.txt; " +
      std::string("echo \"status $?\"; ls -A; cat out.txt");
  for (const Road& road : {kRoads[0], kRoads[1], kRoads[2], kRoads[3]}) {
    SCOPED_TRACE(road.name);
    std::filesystem::remove_all(dir_.file(level));
    ChildOptions o = options(road);
    ChildProcess child("/bin/sh", shellArgs(script, DEVANTREL_EXE), o);
    child.write(kRightPassword);
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_TRUE(r.out.ends_with("Error: Can't write file out.txt\n" + kDone +
                                "status 1\ndoc.PDB\nout.txt\nold\n"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0) << r.err;
  }
}

// A plain document, and the output of a run on it.
class PlainRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes bytes = twoLabels("plain text");
    writeFile(dir_.file("plain.PDB"), std::string(bytes.begin(), bytes.end()));
    ProcessResult r =
        runProcess(DEVANTREL_EXE, {"devantrel", "plain", "whole.txt"}, "", dir_.path());
    ASSERT_EQ(r.status, 0);
    whole_ = readFile(dir_.file("whole.txt"));
    std::filesystem::remove(dir_.file("whole.txt"));
  }

  // Runs `script` in the folder with sh (or `shell`), "$0" "$@" the
  // program.
  ProcessResult shell(const std::string& script, const std::string& typed = "",
                      const std::string& shell = "/bin/sh") {
    return runProcess(shell, shellArgs(script, DEVANTREL_EXE), typed, dir_.path());
  }

  ScratchFolder dir_;
  std::string whole_;
};

// Names that cannot be an output are refused before the input is converted,
// and an existing file of a like name is not touched: "out.txt/" must not
// replace "out.txt".
TEST_F(PlainRuns, NamesThatCannotBeAnOutput) {
  writeFile(dir_.file("out.txt"), kOld);
  std::filesystem::create_directory(dir_.file("sub"));
  ASSERT_EQ(symlink("sub/", dir_.file("slash.txt").c_str()), 0);
  // The run's own descriptors: the input (the lowest free one, 3) and the
  // output's folder (the next), with none inherited in their place.
  const std::string names[] = {"out.txt/",
                               "out.txt/.",
                               "out.txt/..",
                               ".",
                               "..",
                               "sub",
                               "sub/",
                               "sub/.",
                               "sub/..",
                               "/",
                               "no/such/folder/out.txt",
                               std::string(256, 'n'),
                               "slash.txt",
                               "/dev/fd/3",
                               "/dev/fd/4"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ProcessResult r = shell("exec 3>&- 4>&-; exec \"$0\" \"$@\" plain '" + name + "'");
    EXPECT_EQ(r.out, kBanner + "Error: Can't create file " + name + "\n" + kDone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file("out.txt")), kOld);
    EXPECT_EQ(folderEntries(dir_.path()),
              (std::vector<std::string>{"out.txt", "plain.PDB", "slash.txt", "sub"}));
    EXPECT_EQ(folderEntries(dir_.file("sub")), std::vector<std::string>{});
  }
}

// Names as long as a folder takes, and an output in the root folder, are
// outputs like any other: the dot name of the new file is cut to fit,
// never the output's own name.
TEST_F(PlainRuns, LongestNamesAreOutputs) {
  std::vector<std::string> names;
  for (size_t length : {246, 247, 250, 254, 255}) names.push_back(std::string(length, 'n'));
  for (const std::string& name : names) {
    for (const char* hook : {"", "named"}) {
      SCOPED_TRACE(std::to_string(name.size()) + " " + hook);
      ChildOptions o;
      o.cwd = dir_.path();
      o.environment = {std::string("DEVANTREL_OUTPUT_ROAD=") + hook};
      ChildProcess child(DEVANTREL_EXE, {"devantrel", "plain", name}, o);
      child.closeInput();
      EXPECT_EQ(child.finish().status, 0);
      EXPECT_EQ(readFile(dir_.file(name)), whole_);
      EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{name, "plain.PDB"}));
      std::filesystem::remove(dir_.file(name));
    }
  }
  if (geteuid() != 0) GTEST_SKIP() << "only root may make a file in the root folder";
  const std::string top = "/devantrel-test-" + std::to_string(getpid()) + ".txt";
  ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", "plain", top}, "", dir_.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(top), whole_);
  std::filesystem::remove(top);
}

// Links are followed as the kernel follows them: a dangling link creates its
// target, a loop and a chain of more than 40 are refused, and in a sticky
// folder anyone may write, a link owned by neither the user nor the
// folder's owner is refused.
TEST_F(PlainRuns, LinksFollowedAsTheKernelFollowsThem) {
  ASSERT_EQ(symlink("made.txt", dir_.file("dangling.txt").c_str()), 0);
  ProcessResult r =
      runProcess(DEVANTREL_EXE, {"devantrel", "plain", "dangling.txt"}, "", dir_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_.file("made.txt")), whole_);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("dangling.txt")));

  ASSERT_EQ(symlink("loop2", dir_.file("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", dir_.file("loop2").c_str()), 0);
  r = runProcess(DEVANTREL_EXE, {"devantrel", "plain", "loop1"}, "", dir_.path());
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file loop1\n" + kDone);
  EXPECT_EQ(r.status, 1);

  // A chain of 40 links is followed, one of 41 is not.
  for (int length : {40, 41}) {
    SCOPED_TRACE(length);
    const std::string chain = "chain" + std::to_string(length) + "-";
    writeFile(dir_.file("chained.txt"), kOld);
    for (int i = 1; i <= length; ++i) {
      std::string next = i == length ? "chained.txt" : chain + std::to_string(i + 1);
      ASSERT_EQ(symlink(next.c_str(), dir_.file(chain + std::to_string(i)).c_str()), 0);
    }
    r = runProcess(DEVANTREL_EXE, {"devantrel", "plain", chain + "1"}, "", dir_.path());
    EXPECT_EQ(r.status, length == 40 ? 0 : 1) << r.out;
    EXPECT_EQ(readFile(dir_.file("chained.txt")), length == 40 ? whole_ : kOld);
  }

  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link another user owns";
  // The kernel's rule for links in sticky folders: refused only in one that
  // anyone may write, and for a link owned by neither the user nor the
  // folder's owner; the user's own link in another's folder is followed.
  writeFile(dir_.file("victim.txt"), kOld);
  struct Case {
    mode_t folderMode;
    uid_t folderOwner, linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {01777, 0, 65534, false}, {01777, 0, 0, true},     {01777, 65534, 65534, true},
      {01770, 0, 65534, true},  {00777, 0, 65534, true}, {01777, 65534, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folderMode) + " " + std::to_string(c.folderOwner) + " " +
                 std::to_string(c.linkOwner));
    std::filesystem::remove_all(dir_.file("shared"));
    ASSERT_EQ(mkdir(dir_.file("shared").c_str(), 0777), 0);
    ASSERT_EQ(chown(dir_.file("shared").c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(dir_.file("shared").c_str(), c.folderMode), 0);
    ASSERT_EQ(symlink("../victim.txt", dir_.file("shared/out.txt").c_str()), 0);
    ASSERT_EQ(lchown(dir_.file("shared/out.txt").c_str(), c.linkOwner, c.linkOwner), 0);
    writeFile(dir_.file("victim.txt"), kOld);
    r = runProcess(DEVANTREL_EXE, {"devantrel", "plain", "shared/out.txt"}, "", dir_.path());
    EXPECT_EQ(r.status, c.followed ? 0 : 1) << r.out;
    EXPECT_EQ(readFile(dir_.file("victim.txt")), c.followed ? whole_ : kOld);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("shared/out.txt")));
  }
}

// A descriptor of the process named as output is written through, never
// truncated, replaced or removed: an append appends, also after a wrong
// password, whatever its number. The descriptors of another process, and
// any other name on procfs, are refused; so is a descriptor that is not
// open.
TEST_F(PlainRuns, DescriptorsNamedAsOutput) {
  struct Case {
    const char* script;
    const char* log;
    const char* shell = "/bin/sh";  // bash for descriptors above 9
    bool procfs = false;            // named on procfs, where the system has it
  };
  const Case cases[] = {
      {"exec \"$0\" \"$@\" plain /dev/fd/3 3>>app.log", "app.log"},
      {"exec \"$0\" \"$@\" plain /proc/self/fd/3 3>>app.log", "app.log", "/bin/sh", true},
      {"exec \"$0\" \"$@\" plain /proc/thread-self/fd/3 3>>app.log", "app.log", "/bin/sh", true},
      {"exec \"$0\" \"$@\" plain /dev/stderr 2>>build.log", "build.log"},
      {"exec \"$0\" \"$@\" plain /dev/fd/9 9>>app.log", "app.log"},
      {"exec \"$0\" \"$@\" plain /dev/fd/10 10>>app.log", "app.log", "/bin/bash"},
      {"exec \"$0\" \"$@\" plain /dev/fd/12 12>>app.log", "app.log", "/bin/bash"},
      {"exec \"$0\" \"$@\" plain /proc/self/fd/57 57>>app.log", "app.log", "/bin/bash", true},
      {"exec \"$0\" \"$@\" plain /dev/fd/99 99>>app.log", "app.log", "/bin/bash"},
  };
  for (const Case& c : cases) {
    if (c.procfs && !capabilities::procfsDescriptors()) continue;
    SCOPED_TRACE(c.script);
    writeFile(dir_.file(c.log), "old line\n");
    ProcessResult r = shell(c.script, "", c.shell);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir_.file(c.log)), "old line\n" + whole_);
    std::filesystem::remove(dir_.file(c.log));
  }
  // The text written before the prompt stays after a wrong password, and
  // nothing more is written.
  Bytes locked = lockedDocument(passwordHash, std::string(kLargeText, 'x'));
  writeFile(dir_.file("locked.PDB"), std::string(locked.begin(), locked.end()));
  writeFile(dir_.file("app.log"), "old line\n");
  ChildOptions o;
  o.cwd = dir_.path();
  ChildProcess child("/bin/sh",
                     shellArgs("exec \"$0\" \"$@\" locked /dev/fd/3 3>>app.log", DEVANTREL_EXE), o);
  ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
  const std::string atThePrompt = readFile(dir_.file("app.log"));
  child.write("wrong\n");
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(atThePrompt.starts_with("old line\n#\n# Vantrel"));
  EXPECT_TRUE(readFile(dir_.file("app.log")) == atThePrompt) << "written after the wrong password";

  // A descriptor of the input, however it is reached, is the input.
  writeFile(dir_.file("app.log"), "old line\n");
  const std::string input = readFile(dir_.file("plain.PDB"));
  r = shell("exec \"$0\" \"$@\" plain /dev/fd/5 5<>plain.PDB");
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file /dev/fd/5 over the input file\n" + kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(readFile(dir_.file("plain.PDB")) == input);

  std::vector<std::string> refused = {"/dev/fd/9"};
  if (capabilities::procfsDescriptors()) {
    refused.insert(refused.end(), {"/proc/" + std::to_string(getpid()) + "/fd/1",
                                   "/proc/self/status", "/proc/self/fd/"});
  }
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    r = runProcess(DEVANTREL_EXE, {"devantrel", "plain", name}, "", dir_.path());
    EXPECT_EQ(r.out, kBanner + "Error: Can't create file " + name + "\n" + kDone);
    EXPECT_EQ(r.status, 1);
  }
}

// A FIFO as output: the run shows its banner while it waits for a reader, a
// stop and continue (Ctrl-Z, then fg) meanwhile does not end it, and the
// FIFO stays.
TEST_F(PlainRuns, FifoWithNoReaderYet) {
  ASSERT_EQ(mkfifo(dir_.file("out.fifo").c_str(), 0600), 0);
  ChildOptions o;
  o.cwd = dir_.path();
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "plain", "out.fifo"}, o);
  child.closeInput();
  ASSERT_TRUE(child.waitForOutput(kBanner)) << child.output();
  // The run waits in the FIFO's opening (where the kernel tells).
  auto waitingForReader = [&] {
    return readFile("/proc/" + std::to_string(child.pid()) + "/wchan") == "wait_for_partner";
  };
  for (int i = 0; i < 200 && !waitingForReader(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(child.signal(SIGTSTP));
  // Continued once stopped, or the stop would come after. In a process
  // group with no shell (orphaned) the stop is dropped, and only the
  // handler's interruption of the open is left to retry.
  auto stopped = [&] {
    std::string stat = readFile("/proc/" + std::to_string(child.pid()) + "/stat");
    size_t end = stat.rfind(')');
    return end != std::string::npos && stat.compare(end, 4, ") T ") == 0;
  };
  for (int i = 0; i < 100 && !stopped(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(child.signal(SIGCONT));
  // A run that never writes must fail the test, not hold it: a writer of
  // the test's own then lets the reader's open and reads end.
  std::atomic<bool> read{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 1000 && !read; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (read) return;
    int writer = open(dir_.file("out.fifo").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  });
  int reader = open(dir_.file("out.fifo").c_str(), O_RDONLY);
  std::string text;
  char buffer[4096];
  for (ssize_t n; reader >= 0 && (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  if (reader >= 0) close(reader);
  read = true;
  watchdog.join();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(text, whole_);
  struct stat st;
  ASSERT_EQ(lstat(dir_.file("out.fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Standard input and output left non-blocking by the shell: a read waits
// for the line, a write for room, and neither is taken for the end.
TEST_F(PlainRuns, NonBlockingStandardStreams) {
  Bytes locked = lockedDocument(passwordHash);
  writeFile(dir_.file("locked.PDB"), std::string(locked.begin(), locked.end()));
  DocumentBuilder many("Many");
  for (int i = 0; i < 4000; ++i) many.addTextResource("t");
  Bytes manyBytes = many.build();
  writeFile(dir_.file("many.PDB"), std::string(manyBytes.begin(), manyBytes.end()));
  ChildOptions o;
  o.cwd = dir_.path();
  o.nonBlockingDescriptors = {0, 1};

  ChildProcess waiting(DEVANTREL_EXE, {"devantrel", "locked", "out.txt"}, o);
  ASSERT_TRUE(waiting.waitForOutput(kPasswordPrompt)) << waiting.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  waiting.write(kRightPassword);
  waiting.closeInput();
  ProcessResult r = waiting.finish();
  EXPECT_EQ(r.status, 0) << r.out;

  // More console text than a pipe holds, written while nobody reads it.
  ChildProcess talking(DEVANTREL_EXE, {"devantrel", "many", "out.txt"}, o);
  talking.closeInput();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  r = talking.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("3999. Found TRES text resource\n" + kDone)) << r.out.size();
}

// A regular input cut short while the run waits at its prompt is a read
// error, not a shorter document; the earlier output is kept.
TEST_F(PlainRuns, InputCutShortAtThePrompt) {
  DocumentBuilder doc("Locked");
  doc.addObject(lockedBy(passwordHash, kLockedPassword, {}));
  doc.addTextResource(std::string(kLargeText, 'x'));
  Bytes bytes = doc.build();
  writeFile(dir_.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
  writeFile(dir_.file("out.txt"), kOld);
  ChildOptions o;
  o.cwd = dir_.path();
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, o);
  ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
  ASSERT_EQ(truncate(dir_.file("doc.PDB").c_str(), 100 * 1024), 0);
  child.write(kRightPassword);
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_TRUE(r.out.ends_with("Error: Can't read file doc.PDB\n" + kDone)) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("out.txt")), kOld);
  EXPECT_EQ(folderEntries(dir_.path()),
            (std::vector<std::string>{"doc.PDB", "out.txt", "plain.PDB"}));
}

// Once the reader has met the input's end, that stays the end: a file that
// grows while the run waits at its prompt converts as it was when the end
// was met. Here the record after the lock starts where the file ended.
TEST_F(PlainRuns, InputThatGrowsAtThePromptEndsWhereItEnded) {
  DocumentBuilder doc("Locked");
  doc.addObject(lockedBy(passwordHash, kLockedPassword, {"held"}));
  doc.addTextResource("grown");
  const Bytes whole = doc.build();
  const Bytes cut = truncated(whole, whole.size() - textResourceRecord("grown").size());
  writeFile(dir_.file("doc.PDB"), std::string(cut.begin(), cut.end()));
  ProcessResult asCut =
      runProcess(DEVANTREL_EXE, {"devantrel", "doc", "cut.txt"}, kRightPassword, dir_.path());
  ASSERT_EQ(asCut.status, 0) << asCut.out;

  ChildOptions o;
  o.cwd = dir_.path();
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, o);
  ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
  writeFile(dir_.file("doc.PDB"), std::string(whole.begin(), whole.end()));
  child.write(kRightPassword);
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.out, asCut.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_.file("out.txt")), readFile(dir_.file("cut.txt")));
}

// Stopped and continued (Ctrl-Z, then fg) several times while it waits to
// write into a FIFO or a pipe that nobody reads yet, the run goes on: the
// reader gets the whole source, and the run ends with 0.
TEST_F(PlainRuns, StopsWhileWaitingToWriteDoNotFailTheRun) {
  // Far more source than a pipe holds.
  DocumentBuilder doc("Big");
  doc.addTextResource(std::string(2 * 1024 * 1024, 'x'));
  Bytes bytes = doc.build();
  writeFile(dir_.file("big.PDB"), std::string(bytes.begin(), bytes.end()));
  ProcessResult plain =
      runProcess(DEVANTREL_EXE, {"devantrel", "big", "whole.txt"}, "", dir_.path());
  ASSERT_EQ(plain.status, 0);
  const std::string expected = readFile(dir_.file("whole.txt"));
  ChildOptions o;
  o.cwd = dir_.path();
  // Stops and continues the child, each once the run waits in a write; in
  // a process group with no shell (orphaned) the stop is dropped, and the
  // interruption of the write is what is left.
  auto stopAndContinue = [](ChildProcess& child) {
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(child.signal(SIGTSTP));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ASSERT_TRUE(child.signal(SIGCONT));
    }
  };

  // A FIFO, opened for reading before the run opens it, read only after.
  ASSERT_EQ(mkfifo(dir_.file("out.fifo").c_str(), 0600), 0);
  int reader = open(dir_.file("out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "big", "out.fifo"}, o);
    child.closeInput();
    stopAndContinue(child);
    // Until the run has opened the FIFO a read would find no writer and end.
    pollfd written = {reader, POLLIN, 0};
    poll(&written, 1, 10000);
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string text;
    char buffer[65536];
    // Read until the run closes its end.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<size_t>(n));
    }
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(text == expected) << "the FIFO's reader got " << text.size() << " of "
                                  << expected.size() << " bytes";
  }
  close(reader);

  // A pipe as the output's descriptor, which the test reads only at the end.
  ChildProcess child(
      "/bin/sh", shellArgs("exec \"$0\" \"$@\" big /dev/fd/3 3>&1 >/dev/null", DEVANTREL_EXE), o);
  child.closeInput();
  stopAndContinue(child);
  ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == expected) << "the pipe's reader got " << r.out.size() << " of "
                                 << expected.size() << " bytes";
}

// The run as an unprivileged user, so that permissions and owners hold (the
// suite may run as root): "nobody" when the suite is root, else the user.
// Each case that changes a mode works in a folder of its own (folder()), so
// that no case depends on what an earlier one left.
class AsUser : public PlainRuns {
 protected:
  void SetUp() override {
    PlainRuns::SetUp();
    if (geteuid() == 0) {
      user_ = 65534;
      chmod(dir_.path().c_str(), 0755);
    }
    previousUmask_ = umask(022);
    folder("w");
    if (!user_) return;
    // Root runs the cases as "nobody", who must reach the program and the
    // scratch folder: not so when the build tree is in a folder only its
    // owner may enter (a clone under /root).
    ChildProcess probe(DEVANTREL_EXE, {"devantrel", "?"}, options());
    probe.closeInput();
    if (probe.finish().status == 125) {
      GTEST_SKIP() << "user " << *user_ << " cannot run " << DEVANTREL_EXE << " in "
                   << dir_.file("w")
                   << ": no such user here, or a folder on the way lets only its owner in";
    }
  }
  void TearDown() override { umask(previousUmask_); }

  uid_t uid() const { return user_ ? *user_ : geteuid(); }
  gid_t gid() const { return user_ ? static_cast<gid_t>(*user_) : getegid(); }

  // Gives the file or folder `name` of the scratch folder to the user the
  // runs take; a file the suite made is the user's already when the suite
  // is not root.
  void giveToUser(const std::string& name) {
    if (user_) {
      ASSERT_EQ(chown(dir_.file(name).c_str(), *user_, *user_), 0)
          << name << ": " << strerror(errno);
    }
  }

  // A new folder `name` in the scratch folder, owned by the user.
  void folder(const std::string& name) {
    std::filesystem::create_directory(dir_.file(name));
    giveToUser(name);
  }

  // The locked document doc.PDB in `in`, owned by the user, with `mode`.
  void putInput(mode_t mode, const std::string& in = "w") {
    Bytes bytes = lockedDocument(passwordHash, std::string(kLargeText, 'x'));
    const std::string path = dir_.file(in + "/doc.PDB");
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    giveToUser(in + "/doc.PDB");
    chmod(path.c_str(), mode);
  }

  // A run in the folder `in` as the user.
  ChildOptions options(const char* hook = "", const std::string& in = "w") const {
    ChildOptions o;
    o.cwd = dir_.file(in);
    o.user = user_;
    if (user_) o.groups = {kSecondGroup};
    o.environment = {std::string("DEVANTREL_OUTPUT_ROAD=") + hook};
    return o;
  }

  // A group of the user's other than its own, when it has one: the one
  // root's runs as "nobody" give it, else one of the suite's own.
  std::optional<gid_t> secondGroup() const {
    if (user_) return kSecondGroup;
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i) {
      if (groups[static_cast<size_t>(i)] != getegid()) return groups[static_cast<size_t>(i)];
    }
    return std::nullopt;
  }
  static constexpr gid_t kSecondGroup = 100;

  std::optional<uid_t> user_;
  mode_t previousUmask_ = 022;
};

struct stat statOf(const std::string& path) {
  struct stat st = {};
  ::stat(path.c_str(), &st);
  return st;
}

// The new file of a new output is never more readable than the input, from
// its first byte (the umask applying) to the end.
TEST_F(AsUser, NewOutputIsNoMoreReadableThanTheInput) {
  struct Case {
    mode_t input, output;
  };
  for (Case c : {Case{0644, 0644}, Case{0600, 0600}, Case{0640, 0640}, Case{0400, 0600},
                 Case{0666, 0644}, Case{0604, 0604}, Case{0755, 0644}}) {
    SCOPED_TRACE(c.input);
    const std::string in = "input-" + std::to_string(c.input);
    folder(in);
    putInput(c.input, in);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options("named", in));
    ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    std::string fresh = namedNewFileIn(dir_.file(in));
    ASSERT_NE(fresh, "");
    EXPECT_EQ(statOf(fresh).st_mode & 07777, c.output);
    child.write(kRightPassword);
    child.closeInput();
    ASSERT_EQ(child.finish().status, 0);
    EXPECT_EQ(statOf(dir_.file(in + "/out.txt")).st_mode & 07777, c.output);
  }
}

// An existing output keeps its mode, owner and group: renamed over when the
// run can give the new file that owner and group (its own, or another
// group it is a member of), copied into (the same inode) when it cannot; a file the run may not
// write is refused, though its folder would let it be replaced.
TEST_F(AsUser, ExistingOutputKeepsItsModeAndOwner) {
  struct Case {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool renamed;
  };
  std::vector<Case> cases = {{"the user's own", uid(), gid(), 0640, true},
                             {"set-user-id kept", uid(), gid(), 04750, true}};
  if (std::optional<gid_t> second = secondGroup()) {
    cases.push_back({"another of the user's groups", uid(), *second, 0640, true});
  }
  if (user_) {
    cases.push_back({"another owner", 0, 0, 0666, false});
    cases.push_back({"another group", uid(), 0, 0666, false});
  }
  putInput(0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("w/out.txt"), kOld);
    ASSERT_EQ(chown(dir_.file("w/out.txt").c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(dir_.file("w/out.txt").c_str(), c.mode), 0);
    const ino_t inode = inodeOf(dir_.file("w/out.txt"));
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options());
    child.write(kRightPassword);
    child.closeInput();
    ProcessResult r = child.finish();
    ASSERT_EQ(r.status, 0) << r.out;
    struct stat st = statOf(dir_.file("w/out.txt"));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_ino != inode, c.renamed);
    EXPECT_TRUE(readFile(dir_.file("w/out.txt")).starts_with("#\n# Vantrel folio source"));
    std::filesystem::remove(dir_.file("w/out.txt"));
  }

  if (!user_ && geteuid() == 0) return;
  writeFile(dir_.file("w/out.txt"), kOld);
  giveToUser("w/out.txt");
  chmod(dir_.file("w/out.txt").c_str(), 0444);
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options());
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file out.txt\n" + kDone);
  EXPECT_EQ(readFile(dir_.file("w/out.txt")), kOld);
  EXPECT_EQ(folderEntries(dir_.file("w")), (std::vector<std::string>{"doc.PDB", "out.txt"}));
}

// An output with extended attributes (an access-control list among them),
// which a rename would drop, is copied into: they stay, and so does its
// inode.
TEST_F(PlainRuns, OutputWithExtendedAttributesIsCopiedInto) {
  writeFile(dir_.file("out.txt"), kOld);
  if (setxattr(dir_.file("out.txt").c_str(), "user.devantrel", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no extended attributes here: " << strerror(errno);
  }
  const ino_t inode = inodeOf(dir_.file("out.txt"));
  ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", "plain", "out.txt"}, "", dir_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_.file("out.txt")), whole_);
  EXPECT_EQ(inodeOf(dir_.file("out.txt")), inode);
  char value[16] = {};
  EXPECT_EQ(getxattr(dir_.file("out.txt").c_str(), "user.devantrel", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
}

// An output in a folder that takes no new file: the new file goes to the
// temporary folder (TMPDIR, else /tmp, also when TMPDIR names nothing) and
// is copied in at the commit; a wrong password leaves the output as it was.
TEST_F(AsUser, FolderThatTakesNoNewFile) {
  if (!user_ && geteuid() == 0) GTEST_SKIP() << "root may make files in any folder";
  putInput(0644);
  writeFile(dir_.file("w/out.txt"), kOld);
  giveToUser("w/out.txt");
  chmod(dir_.file("w").c_str(), 0555);
  std::filesystem::create_directory(dir_.file("tmp"));
  chmod(dir_.file("tmp").c_str(), 01777);
  struct Case {
    std::string typed;
    std::string temporary;  // TMPDIR
  };
  for (const Case& c : {Case{"wrong\n", dir_.file("tmp")}, Case{kRightPassword, dir_.file("tmp")},
                        Case{kRightPassword, dir_.file("no such folder")}}) {
    SCOPED_TRACE(c.typed + " TMPDIR=" + c.temporary);
    writeFile(dir_.file("w/out.txt"), kOld);
    ChildOptions o = options();
    o.environment.push_back("TMPDIR=" + c.temporary);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, o);
    child.write(c.typed);
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, c.typed == kRightPassword ? 0 : 255) << r.out;
    std::string text = readFile(dir_.file("w/out.txt"));
    EXPECT_TRUE(c.typed == kRightPassword ? text.starts_with("#\n# Vantrel") : text == kOld);
    EXPECT_EQ(folderEntries(dir_.file("w")), (std::vector<std::string>{"doc.PDB", "out.txt"}));
    EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
  }
  chmod(dir_.file("w").c_str(), 0755);
}

// The new file that replaces an output is no more readable than that
// output while the run lasts, even where the input is more readable.
TEST_F(AsUser, NewFileIsNoMoreReadableThanTheOutputItReplaces) {
  putInput(0644);
  writeFile(dir_.file("w/out.txt"), kOld);
  giveToUser("w/out.txt");
  chmod(dir_.file("w/out.txt").c_str(), 0600);
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options("named"));
  ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
  std::string fresh = namedNewFileIn(dir_.file("w"));
  ASSERT_NE(fresh, "");
  EXPECT_EQ(statOf(fresh).st_mode & 07777, 0600u);
  child.write(kRightPassword);
  child.closeInput();
  ASSERT_EQ(child.finish().status, 0);
  EXPECT_EQ(statOf(dir_.file("w/out.txt")).st_mode & 07777, 0600u);
}

// A write that fails in the writer thread is seen a buffer or two later,
// and the run still takes the write-failure road: the message, status 1,
// the earlier output as it was, nothing left beside it. In process, under
// a file size limit, so that the writer thread is forced on.
TEST(WriterThread, ALateWriteFailureTakesTheWriteFailureRoad) {
  struct Case {
    const char* name;
    size_t textSize;  // of the first label's string
    rlim_t limit;     // the file size limit during the run
  };
  const Case cases[] = {
      {"nothing fits", 10, 0},
      {"fails at the end", 2000, 1024},
      {"fails in the first buffer", 600 * 1024, 64 * 1024},
      {"fails buffers later", 6 * 1024 * 1024, 2 * 1024 * 1024 + 17},
  };
  for (const Case& c : cases) {
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (earlier ? ", an earlier output" : ""));
      ScratchFolder dir;
      Bytes bytes = twoLabels(std::string(c.textSize, 'x'));
      writeFile(dir.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
      if (earlier) writeFile(dir.file("out.txt"), kOld);
      std::vector<std::string> args = {"devantrel", dir.file("doc.PDB"), dir.file("out.txt")};
      std::istringstream typed;
      StreamLineInput lines(typed);
      StringSink console;
      TextOutput out(console);
      Console runConsole{out, lines};
      RunOptions options;
      options.writerThread = RunOptions::WriterThread::kAlways;
      struct sigaction ignore = {}, previous;
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGXFSZ, &ignore, &previous);
      rlimit saved;
      ::getrlimit(RLIMIT_FSIZE, &saved);
      rlimit limit = {c.limit, saved.rlim_max};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      int status = run(args, runConsole, options);
      ::setrlimit(RLIMIT_FSIZE, &saved);
      ::sigaction(SIGXFSZ, &previous, nullptr);
      EXPECT_TRUE(
          console.text.ends_with("Error: Can't write file " + dir.file("out.txt") + "\n" + kDone));
      EXPECT_EQ(status, 1);
      if (earlier) {
        EXPECT_EQ(readFile(dir.file("out.txt")), kOld);
      } else {
        EXPECT_FALSE(fileExists(dir.file("out.txt")));
      }
      EXPECT_EQ(folderEntries(dir.path()).size(), earlier ? 2u : 1u);
    }
  }
}

}  // namespace
}  // namespace devantrel::testing
