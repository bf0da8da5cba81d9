// The output's life on POSIX: the folio source goes to a new file, which
// only a complete run makes the output; every road that ends a run before
// that leaves every file as it found it. Each road is forced by the test
// hook DEVANTREL_OUTPUT_ROAD, so that every one is taken whatever the kernel
// and the file system would choose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "lock/Password.h"
#include "platform/posix/test/ChildProcess.h"
#include "tests/builder/DocumentBuilder.h"
#include "tests/builder/Fixtures.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

// More than the output's buffer, so that part of the folio source is in the
// new file while the run waits at the password prompt.
constexpr size_t kLargeText = 300 * 1024;
const std::string kPasswordPrompt = "Enter Password to unlock this doc: ";
const std::string kRightPassword = kLockedPassword + "\n";
const std::string kOld = "old contents";

struct Road {
  const char* name;
  const char* hook;  // DEVANTREL_OUTPUT_ROAD
  bool linked;       // the output has a second hard link, which a rename would break
  bool renames;      // the commit renames (a new inode); else it copies in
};
const Road kRoads[] = {
    {"unnamed file, renamed", "", false, true},
    {"named file, renamed", "named", false, true},
    {"unnamed file, copied in", "copy", false, false},
    {"named file, copied in", "named,copy", false, false},
    {"unnamed file in the temporary folder", "temporary", false, false},
    {"named file in the temporary folder", "temporary,named", false, false},
    {"a second hard link", "", true, false},
};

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
      for (const std::string& entry : folderEntries(folder)) {
        if (entry.starts_with(".out.txt.")) return folder + "/" + entry;
      }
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
      EXPECT_EQ(r.err, "");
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
  const int signals[] = {SIGINT,  SIGTERM,      SIGHUP,   SIGQUIT, SIGUSR1,
                         SIGALRM, SIGRTMIN + 1, SIGRTMAX, SIGILL};
  for (const Road& road : {kRoads[0], kRoads[1], kRoads[6]}) {
    for (int signal : signals) {
      SCOPED_TRACE(std::string(road.name) + ", " + strsignal(signal));
      putOldOutput(road);
      ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(road));
      ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
      ASSERT_TRUE(child.signal(signal));
      ProcessResult r = child.finish();
      EXPECT_EQ(r.status, 128 + signal);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readFile(dir_.file("out.txt")), kOld);
      EXPECT_EQ(folderEntries(dir_.path()), expectedEntries(road));
    }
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

// A write failure in a working folder deeper than any path can name: the
// new file is removed all the same, and the old output kept.
TEST_F(OutputRoads, WriteFailureInAFolderDeeperThanAPath) {
  const std::string level(200, 'd');
  std::string script = "set -e; cd \"$1\"; for i in $(seq 25); do mkdir " + level + "; cd -P " +
                       level + "; done; cp ../";
  for (int i = 1; i < 25; ++i) script += "../";
  script += "doc.PDB doc.PDB; echo old > out.txt; ulimit -f 64; set +e; \"$2\" doc out.txt; " +
            std::string("echo \"status $?\"; ls -A; cat out.txt");
  for (const Road& road : {kRoads[0], kRoads[1], kRoads[2], kRoads[3]}) {
    SCOPED_TRACE(road.name);
    std::filesystem::remove_all(dir_.file(level));
    ChildOptions o = options(road);
    ChildProcess child("/bin/sh", {"sh", "-c", script, "sh", dir_.path(), DEVANTREL_EXE}, o);
    child.write(kRightPassword);
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_TRUE(r.out.ends_with("Error: Can't write file out.txt\n" + kDone +
                                "status 1\ndoc.PDB\nout.txt\nold\n"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0) << r.err;
  }
}

}  // namespace
}  // namespace devantrel::testing
