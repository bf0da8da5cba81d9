// The output's life where other users and other programs share its folder
// or the file itself: a sticky folder that others may write, where another
// user has made a file or FIFO under the output's name first; a lock that
// another program holds on the output; a drop box that lets a user write
// and search but neither read nor remove. The cases of other users need
// root (to make files of another user and to run as one); they skip, saying
// why, elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/posix/test/ChildProcess.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

// A user and a group that no one on the machine is, for the files of
// "another user".
constexpr uid_t kOtherUser = 54321;
constexpr gid_t kOtherGroup = 54321;

// The kernel setting at `path` (/proc/sys/...) set to `value` while this
// lives, and put back as it was; set() is false where it cannot be.
class KernelSetting {
 public:
  explicit KernelSetting(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_);
    std::string value;
    if (in >> value) before_ = value;
  }
  ~KernelSetting() {
    if (before_ && changed_) std::ofstream(path_) << *before_ << "\n";
  }
  KernelSetting(const KernelSetting&) = delete;
  KernelSetting& operator=(const KernelSetting&) = delete;

  bool set(int value) {
    if (!before_) return false;
    {
      std::ofstream out(path_);
      out << value << "\n";
      if (!out.flush()) return false;
    }
    changed_ = true;
    std::ifstream in(path_);
    int now = -1;
    return (in >> now) && now == value;
  }

 private:
  std::string path_;
  std::optional<std::string> before_;
  bool changed_ = false;
};

// Sets the inode flags of the folder; false where they cannot be.
bool setFolderFlags(const std::string& folder, int flags) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return set;
}

class SharedOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes bytes = twoLabels("the victim's private text");
    writeFile(dir_.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir_.file("doc.PDB").c_str(), 0644);
  }

  ChildOptions options(const std::string& hook = "") const {
    ChildOptions o;
    o.cwd = dir_.path();
    o.environment = {"DEVANTREL_OUTPUT_ROAD=" + hook};
    return o;
  }

  ScratchFolder dir_;
};

// In a sticky folder that others may write, a file or FIFO that another
// user made under the output's name is never written into where the
// kernel's rule (fs.protected_regular, fs.protected_fifos) refuses an
// O_CREAT open of it: "Can't create file", Permission denied, and the
// other user's file as it was; where the rule lets it, the run goes on.
TEST_F(SharedOutputs, AnotherUsersFileInAStickyFolderIsLeftToTheKernelsRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another user are made by root only";
  KernelSetting regular("/proc/sys/fs/protected_regular");
  KernelSetting fifos("/proc/sys/fs/protected_fifos");
  struct Case {
    const char* name;
    int setting;    // of both rules
    mode_t folder;  // the sticky folder's mode
    bool fifo;
    bool refused;
  };
  const Case cases[] = {
      {"a file, others may write, rule 1", 1, 01777, false, true},
      {"a FIFO, others may write, rule 1", 1, 01777, true, true},
      {"a file, the group may write, rule 2", 2, 01770, false, true},
      {"a file, the group may write, rule 1", 1, 01770, false, false},
      {"a file, others may write, rule 0", 0, 01777, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!regular.set(c.setting) || !fifos.set(c.setting)) {
      GTEST_SKIP() << "fs.protected_regular and fs.protected_fifos cannot be set here";
    }
    const std::string folder = "sticky" + std::to_string(n++);
    std::filesystem::create_directory(dir_.file(folder));
    ASSERT_EQ(::chown(dir_.file(folder).c_str(), 0, kOtherGroup), 0);
    ASSERT_EQ(::chmod(dir_.file(folder).c_str(), c.folder), 0);
    const std::string output = folder + "/out.txt";
    int reader = -1;
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(dir_.file(output).c_str(), 0622), 0);
      // The other user reads what comes, where anything does.
      reader = ::open(dir_.file(output).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(reader, 0);
    } else {
      writeFile(dir_.file(output), "the other user's file");
      ASSERT_EQ(::chmod(dir_.file(output).c_str(), 0666), 0);
    }
    ASSERT_EQ(::chown(dir_.file(output).c_str(), kOtherUser, kOtherGroup), 0);
    ChildProcess run(DEVANTREL_EXE, {"devantrel", "doc", output}, options());
    run.closeInput();
    ProcessResult r = run.finish();
    if (c.refused) {
      EXPECT_EQ(r.out, kBanner + "Error: Can't create file " + output + "\n" + kDone);
      EXPECT_EQ(programError(r.err), "devantrel: " + output + ": Permission denied\n");
      EXPECT_EQ(r.status, 1);
      if (c.fifo) {
        char byte;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "the run wrote into the other user's FIFO";
      } else {
        EXPECT_EQ(readFile(dir_.file(output)), "the other user's file");
      }
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
    }
    if (reader >= 0) ::close(reader);
  }
}

// A record lock that another program holds on the output (an editor, a
// file server) holds no run up, on the rename road or the copy-in; only a
// run writing into it does, and a run that waits for one says so on
// standard error after a second, then goes on once it is let in.
TEST_F(SharedOutputs, OnlyRunsWaitForEachOther) {
  writeFile(dir_.file("out.txt"), "earlier");
  int held = ::open(dir_.file("out.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock record = {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_SETLK, &record), 0) << strerror(errno);
  for (const char* hook : {"", "copy"}) {
    SCOPED_TRACE(hook);
    ChildProcess run(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(hook));
    run.closeInput();
    ProcessResult r = run.finish(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 0) << "a record lock held the run up";
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(readFile(dir_.file("out.txt")).starts_with("#\n# Vantrel")) << r.out;
  }
  ::close(held);

  // A run's own lock, held by this process as a run in its copy-in holds
  // it: the run waits, says so, and goes on when it is let go. Standard
  // error is joined to standard output, so that the line can be waited for.
  for (const char* hook : {"", "copy"}) {
    SCOPED_TRACE(hook);
    held = ::open(dir_.file("out.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::vector<std::string> args = shellArgs("exec \"$0\" \"$@\" 2>&1", DEVANTREL_EXE);
    args.insert(args.end(), {"doc", "out.txt"});
    ChildProcess run("/bin/sh", args, options(hook));
    run.closeInput();
    EXPECT_TRUE(run.waitForOutput("devantrel: out.txt: waiting for another run writing into it\n",
                                  std::chrono::seconds(20)))
        << run.output();
    writeFile(dir_.file("out.txt"), "earlier");
    ::close(held);
    ProcessResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(dir_.file("out.txt")).starts_with("#\n# Vantrel"));
  }
}

// A copy-in that loses to another program's rename over the output during
// the run writes nothing into the file that no name leads to any more, nor
// into the one that took its name, and says what happened in words that fit
// (not "No such file or directory": the output is there).
TEST_F(SharedOutputs, ACopyInThatLosesToARenameSaysSo) {
  Bytes locked = lockedDocument(passwordHash, "plain text");
  writeFile(dir_.file("locked.PDB"), std::string(locked.begin(), locked.end()));
  writeFile(dir_.file("out.txt"), "earlier");
  ChildProcess run(DEVANTREL_EXE, {"devantrel", "locked", "out.txt"}, options("copy"));
  ASSERT_TRUE(run.waitForOutput(kPasswordPrompt)) << run.output();
  writeFile(dir_.file("other.txt"), "another program's text");
  ASSERT_EQ(::rename(dir_.file("other.txt").c_str(), dir_.file("out.txt").c_str()), 0);
  run.write(kLockedPassword + "\n");
  run.closeInput();
  ProcessResult r = run.finish();
  EXPECT_TRUE(r.out.ends_with("Error: Can't write file out.txt\n" + kDone)) << r.out;
  EXPECT_EQ(programError(r.err),
            "devantrel: out.txt: The output was replaced by another file during the run, and was "
            "not written into\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("out.txt")), "another program's text");
}

// A drop box (append-only, chattr +a; mode 0730: its group may write and
// search, not read): its flags cannot be asked by a member, which is taken
// for append-only. A new output is made from an unnamed file linked under
// its name, an existing one is copied into, and no dot file is left, run
// after run.
TEST_F(SharedOutputs, ADropBoxCollectsOnlyTheOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "a drop box of another group is made by root only";
  const std::string box = dir_.file("box");
  std::filesystem::create_directory(box);
  ASSERT_EQ(::chown(box.c_str(), 0, kOtherGroup), 0);
  ASSERT_EQ(::chmod(box.c_str(), 0730), 0);
  if (!setFolderFlags(box, FS_APPEND_FL)) {
    GTEST_SKIP() << "no append-only folders here: " << strerror(errno);
  }
  struct Unflag {
    std::string folder;
    ~Unflag() { setFolderFlags(folder, 0); }
  } unflag{box};
  ChildOptions o = options();
  o.user = kOtherUser + 1;
  o.groups = {kOtherGroup};
  std::string whole;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run == 0 ? "a new output" : "an existing output");
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "box/out.txt"}, o);
    child.closeInput();
    ProcessResult r = child.finish();
    if (r.status == 125) GTEST_SKIP() << "user " << *o.user << " cannot run " << DEVANTREL_EXE;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(folderEntries(box), std::vector<std::string>{"out.txt"});
    if (run == 0) whole = readFile(box + "/out.txt");
    EXPECT_TRUE(whole.starts_with("#\n# Vantrel"));
    EXPECT_EQ(readFile(box + "/out.txt"), whole);
  }
}

}  // namespace
}  // namespace devantrel::testing
