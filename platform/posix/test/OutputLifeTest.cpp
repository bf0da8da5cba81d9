// The output's life where a hostile machine or an unlucky user puts it: a
// disk that fills during a copy-in, two runs copying into one output, the
// output replaced by a folder, an append-only folder, inode flags, file
// systems without inode flags or room to reserve, a machine without /proc.
// Mounts (tmpfs, ramfs, small ext2 and ext3 images) and inode flags need
// root (CI runs the suite as root); elsewhere these skip, saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/posix/Capabilities.h"
#include "platform/posix/test/ChildProcess.h"
#include "platform/posix/test/InodeFlags.h"
#include "tests/support/Process.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

const std::string kOld = "old contents";

// A tmpfs of `size` mounted on `folder` while this lives.
class Tmpfs {
 public:
  Tmpfs(const std::string& folder, const std::string& size) : folder_(folder) {
    std::filesystem::create_directory(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~Tmpfs() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

// A file system of another kind mounted on `folder` while this lives:
// made by `make` (a shell command, run in the scratch folder that holds
// the image, with the system's tools on its PATH), then mounted by
// `mount`. `why()` tells what failed.
class OtherDisk {
 public:
  OtherDisk(const std::string& folder, const std::string& make, const std::string& mount)
      : folder_(folder) {
    std::filesystem::create_directory(folder);
    ProcessResult r = runProcess(
        "/bin/sh",
        {"sh", "-c", "PATH=/usr/sbin:/sbin:$PATH; " + make + " && " + mount + " '" + folder + "'"},
        "", image_.path());
    mounted_ = r.status == 0;
    why_ = r.err;
  }
  ~OtherDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  OtherDisk(const OtherDisk&) = delete;
  OtherDisk& operator=(const OtherDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  ScratchFolder image_;
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

// The free blocks of the file system of `path`: to root, and to anyone.
struct FreeBlocks {
  uint64_t toRoot = 0, toAnyone = 0;
};
FreeBlocks freeBlocksOf(const std::string& path) {
  struct statvfs fs = {};
  if (::statvfs(path.c_str(), &fs) != 0) return {};
  return {uint64_t{fs.f_bfree} * fs.f_frsize, uint64_t{fs.f_bavail} * fs.f_frsize};
}

// Writes `path` until the file system holds no more (as root: its
// reserved blocks too).
void fillUp(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<char> block(64 * 1024, 'f');
  for (size_t size = block.size(); fd >= 0 && size > 0;) {
    if (::write(fd, block.data(), size) < 0) size /= 2;
  }
  if (fd >= 0) ::close(fd);
}

ino_t inodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The state letter of a process in /proc/PID/stat: 'T' stopped, 'Z' ended.
char processState(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// Waits up to 20 s (a slow emulator) for `pid` to reach `state`.
bool waitForState(pid_t pid, char state) {
  for (int i = 0; i < 2000; ++i) {
    if (processState(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

#define SKIP_UNLESS_ROOT() \
  if (::geteuid() != 0) GTEST_SKIP() << "tmpfs mounts and inode flags need root"

class OutputLife : public ::testing::Test {
 protected:
  void put(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }

  // The whole output of `document` from a run on nothing yet.
  std::string wholeOutputOf(const std::string& document) {
    ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", document, "whole.txt"},
                                 kLockedPassword + "\n", dir_.path());
    EXPECT_EQ(r.status, 0) << r.out;
    std::string whole = readFile(dir_.file("whole.txt"));
    std::filesystem::remove(dir_.file("whole.txt"));
    return whole;
  }

  ChildOptions options(const std::string& hook, const std::string& temporary = "") const {
    ChildOptions o;
    o.cwd = dir_.path();
    o.environment = {"DEVANTREL_OUTPUT_ROAD=" + hook,
                     "TMPDIR=" + (temporary.empty() ? dir_.file("tmp") : temporary)};
    return o;
  }

  ScratchFolder dir_;
};

// A copy-in onto a disk without room for the whole new text leaves the
// output exactly as it was: room is made sure of before the first byte.
TEST_F(OutputLife, CopyInWithoutRoomLeavesTheOutputAsItWas) {
  SKIP_UNLESS_ROOT();
  put("doc.PDB", twoLabels(std::string(4 * 1024 * 1024, 'x')));
  struct Case {
    const char* name;
    const char* hook;
    bool linked;
    const char* size;   // of the output's file system
    bool tmpOnTheDisk;  // the temporary folder off it
  };
  const Case cases[] = {
      {"a second hard link", "", true, "6m", false},
      {"copy forced", "copy", false, "6m", false},
      {"named, copy forced", "named,copy", false, "6m", false},
      {"from the temporary folder", "temporary", false, "3m", true},
  };
  std::filesystem::create_directory(dir_.file("tmp"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tmpfs disk(dir_.file("disk"), c.size);
    ASSERT_TRUE(disk.mounted()) << strerror(errno);
    writeFile(dir_.file("disk/out.txt"), kOld);
    std::vector<std::string> entries = {"out.txt"};
    if (c.linked) {
      ASSERT_EQ(::link(dir_.file("disk/out.txt").c_str(), dir_.file("disk/link.txt").c_str()), 0);
      entries.insert(entries.begin(), "link.txt");
    }
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "disk/out.txt"},
                       options(c.hook, c.tmpOnTheDisk ? dir_.file("tmp") : dir_.file("disk")));
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_TRUE(r.out.ends_with("Error: Can't write file disk/out.txt\n" + kDone)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file("disk/out.txt")), kOld);
    if (c.linked) {
      EXPECT_EQ(readFile(dir_.file("disk/link.txt")), kOld);
    }
    EXPECT_EQ(folderEntries(dir_.file("disk")), entries);
    EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
  }
}

// A process with several outputs live at once (a shelf converted in
// parallel) ended by a signal: a commit under way on another thread, here a
// copy-in in the middle of its bytes, finishes whole; every output in
// flight is discarded with no dot file left; the front end's last step
// runs; and the process ends by that signal.
TEST_F(OutputLife, ASignalEndsEveryLiveOutputOfAProcess) {
  writeFile(dir_.file("in"), "input");
  const size_t size = 4 * 1024 * 1024;
  const std::vector<std::string> outputs = {"out0.txt", "out1.txt", "out2.txt", "out3.txt"};
  struct Case {
    const char* name;
    const char* mode;
    const char* hook;
    int signal;  // sent from outside once the probe is ready; 0: its own copy-in's
  };
  const Case cases[] = {
      {"a copy-in under way", "commit", "named,copy,signal-when-copying", 0},
      {"all in flight", "wait", "named", SIGINT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("out0.txt"), kOld);
    for (size_t i = 1; i < outputs.size(); ++i) std::filesystem::remove(dir_.file(outputs[i]));
    std::vector<std::string> args = {"devantrel_watch_probe", c.mode, "in", std::to_string(size)};
    args.insert(args.end(), outputs.begin(), outputs.end());
    ChildProcess probe(DEVANTREL_WATCH_PROBE, args, options(c.hook));
    probe.closeInput();
    if (c.signal != 0) {
      ASSERT_TRUE(probe.waitForOutput("ready\n"));
      ASSERT_TRUE(probe.signal(c.signal));
    }
    ProcessResult r = probe.finish();
    const int signal = c.signal != 0 ? c.signal : SIGTERM;
    EXPECT_EQ(r.status, 128 + signal);
    EXPECT_TRUE(r.out.ends_with("last step\n")) << r.out;
    const std::string out0 = readFile(dir_.file("out0.txt"));
    if (c.signal == 0) {
      EXPECT_TRUE(out0 == std::string(size, 'n')) << "the commit under way was cut short";
    } else {
      EXPECT_EQ(out0, kOld);
    }
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"in", "out0.txt"}));
  }
}

// Two runs copying into one output take turns: run B, reaching its copy-in
// while run A is stopped in the middle of its own, waits; both succeed, and
// the output holds B's text whole, the later commit's.
TEST_F(OutputLife, CopyInsTakeTurns) {
  put("a.PDB", twoLabels(std::string(1024 * 1024, 'a')));
  put("b.PDB", twoLabels("from run B"));
  const std::string fromB = wholeOutputOf("b");
  writeFile(dir_.file("out.txt"), kOld);
  ASSERT_EQ(::link(dir_.file("out.txt").c_str(), dir_.file("link.txt").c_str()), 0);
  ChildProcess a(DEVANTREL_EXE, {"devantrel", "a", "out.txt"}, options("stop-when-copying"));
  a.closeInput();
  ASSERT_TRUE(waitForState(a.pid(), 'T')) << "run A never stopped in its copy-in";
  ASSERT_TRUE(readFile(dir_.file("out.txt")).starts_with("#\n# Vantrel"));
  // Run B's standard error joined to its standard output, so that the
  // notice of its wait can be waited for, however slowly it comes to it.
  std::vector<std::string> args = shellArgs("exec \"$0\" \"$@\" 2>&1", DEVANTREL_EXE);
  args.insert(args.end(), {"b", "out.txt"});
  ChildProcess b("/bin/sh", args, options(""));
  b.closeInput();
  EXPECT_TRUE(b.waitForOutput("devantrel: out.txt: waiting for another run writing into it\n",
                              std::chrono::seconds(20)))
      << "run B did not wait for run A's copy-in: " << b.output();
  ASSERT_TRUE(a.signal(SIGCONT));
  EXPECT_EQ(a.finish().status, 0);
  EXPECT_EQ(b.finish().status, 0);
  EXPECT_TRUE(readFile(dir_.file("out.txt")) == fromB) << "not run B's text whole";
  EXPECT_TRUE(readFile(dir_.file("link.txt")) == fromB);
}

// A run that waits for another's copy-in can still be ended by a signal,
// whether its road chose the copy-in (a second hard link) or would fall back
// to it (a rename refused over a mount point): it ends by the signal, its
// new file removed, the output as the other run leaves it.
TEST_F(OutputLife, ARunWaitingForACopyInCanBeEnded) {
  if (kThreadSanitized) {
    // Its runtime holds back a signal that comes outside a call it
    // intercepts until the next such call; the wait for the lock (fcntl,
    // not intercepted) is retried and makes none.
    GTEST_SKIP() << "under ThreadSanitizer a signal to a run waiting for the lock is held back "
                    "until the wait ends";
  }
  put("a.PDB", twoLabels(std::string(1024 * 1024, 'a')));
  put("b.PDB", twoLabels("from run B"));
  const std::string fromA = wholeOutputOf("a");
  struct Case {
    const char* name;
    bool mounted;  // out.txt a mount of link.txt, else a second hard link of it
  };
  std::string notSetUp;  // the cases that could not be set up, and why
  int ran = 0;
  for (const Case& c : {Case{"a second hard link", false}, Case{"a mount point", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("out.txt"));
    std::filesystem::remove(dir_.file("link.txt"));
    writeFile(dir_.file("out.txt"), kOld);
    if (c.mounted) {
      writeFile(dir_.file("link.txt"), kOld);
      if (::mount(dir_.file("link.txt").c_str(), dir_.file("out.txt").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
        notSetUp += std::string(c.name) + ": " + strerror(errno) + "; ";
        continue;
      }
    } else {
      ASSERT_EQ(::link(dir_.file("out.txt").c_str(), dir_.file("link.txt").c_str()), 0);
    }
    ++ran;
    ChildProcess a(DEVANTREL_EXE, {"devantrel", "a", "out.txt"}, options("stop-when-copying"));
    a.closeInput();
    EXPECT_TRUE(waitForState(a.pid(), 'T')) << "run A never stopped in its copy-in";
    // Run B's new file is named, so that its removal shows; its standard
    // error is joined to standard output, so that the notice of its wait can
    // be waited for, however slowly it comes to it.
    std::vector<std::string> args = shellArgs("exec \"$0\" \"$@\" 2>&1", DEVANTREL_EXE);
    args.insert(args.end(), {"b", "out.txt"});
    ChildProcess b("/bin/sh", args, options("named"));
    b.closeInput();
    EXPECT_TRUE(b.waitForOutput("devantrel: out.txt: waiting for another run writing into it\n",
                                std::chrono::seconds(20)))
        << "run B did not wait for run A's copy-in: " << b.output();
    EXPECT_TRUE(b.signal(SIGTERM));
    ProcessResult r = b.finish(std::chrono::seconds(2));
    EXPECT_EQ(r.status, 128 + SIGTERM) << "run B was not ended by the signal while it waited";
    EXPECT_FALSE(r.out.ends_with(kDone)) << r.out;
    EXPECT_TRUE(a.signal(SIGCONT));
    EXPECT_EQ(a.finish().status, 0);
    // Neither run's new file is left (run A's is named too where it falls
    // back to a copy-in).
    EXPECT_EQ(folderEntries(dir_.path()),
              (std::vector<std::string>{"a.PDB", "b.PDB", "link.txt", "out.txt"}));
    std::string text = readFile(dir_.file("out.txt"));
    if (c.mounted) ::umount2(dir_.file("out.txt").c_str(), MNT_DETACH);
    EXPECT_TRUE(text == fromA) << "not run A's text whole";
    EXPECT_TRUE(readFile(dir_.file("link.txt")) == fromA);
  }
  if (ran == 0) GTEST_SKIP() << "no case could be set up here: " << notSetUp;
  if (!notSetUp.empty()) std::cout << "not set up here: " << notSetUp << "\n";
}

// A new output, with a folder made under its name while the run waits:
// nothing is made, and standard error gives the commit's own reason.
TEST_F(OutputLife, NewOutputReplacedByAFolderWhileTheRunWaits) {
  put("doc.PDB", lockedDocument(passwordHash, "plain text"));
  for (const char* hook : {"", "named"}) {
    SCOPED_TRACE(hook);
    std::filesystem::remove_all(dir_.file("out.txt"));
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(hook));
    ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    std::filesystem::create_directory(dir_.file("out.txt"));
    child.write(kLockedPassword + "\n");
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_TRUE(r.out.ends_with("Error: Can't write file out.txt\n" + kDone)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(programError(r.err), "devantrel: out.txt: " + std::string(strerror(EISDIR)) + "\n");
    EXPECT_EQ(folderEntries(dir_.file("out.txt")), std::vector<std::string>{});
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.txt"}));
  }
}

// The output removed and a folder made in its place while the run waits:
// the text is copied into no file that no name leads to, and the run says
// so.
TEST_F(OutputLife, OutputReplacedByAFolderWhileTheRunWaits) {
  put("doc.PDB", lockedDocument(passwordHash, std::string(300 * 1024, 'x')));
  for (const char* hook : {"", "named", "copy", "named,copy"}) {
    SCOPED_TRACE(hook);
    std::filesystem::remove_all(dir_.file("out.txt"));
    writeFile(dir_.file("out.txt"), kOld);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(hook));
    ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    std::filesystem::remove(dir_.file("out.txt"));
    std::filesystem::create_directory(dir_.file("out.txt"));
    child.write(kLockedPassword + "\n");
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_TRUE(r.out.ends_with("Error: Can't write file out.txt\n" + kDone)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file("out.txt")));
    EXPECT_EQ(folderEntries(dir_.file("out.txt")), std::vector<std::string>{});
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.txt"}));
  }
}

// An append-only folder takes new names and never lets them go: a run
// leaves nothing there but the output, new or existing, run after run.
TEST_F(OutputLife, AppendOnlyFolderCollectsNothing) {
  SKIP_UNLESS_ROOT();
  put("doc.PDB", twoLabels("plain text"));
  const std::string whole = wholeOutputOf("doc");
  std::filesystem::create_directory(dir_.file("log"));
  if (!setInodeFlags(dir_.file("log"), FS_APPEND_FL)) {
    GTEST_SKIP() << "no append-only folders here: " << strerror(errno);
  }
  // New, then existing; where no unnamed file may be made ("named"), an
  // existing output goes through the temporary folder.
  std::filesystem::create_directory(dir_.file("tmp"));
  for (const char* hook : {"", "", "", "named"}) {
    SCOPED_TRACE(hook);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "log/out.txt"}, options(hook));
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(readFile(dir_.file("log/out.txt")), whole);
    EXPECT_EQ(folderEntries(dir_.file("log")), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
  }
  // A new output there cannot be made from a named file.
  std::filesystem::create_directory(dir_.file("log2"));
  ASSERT_TRUE(setInodeFlags(dir_.file("log2"), FS_APPEND_FL));
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "log2/out.txt"}, options("named"));
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file log2/out.txt\n" + kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(folderEntries(dir_.file("log2")), std::vector<std::string>{});
  setInodeFlags(dir_.file("log2"), 0);
  setInodeFlags(dir_.file("log"), 0);
}

// A rename keeps the output's inode flags: the new file takes them first.
TEST_F(OutputLife, RenameKeepsTheInodeFlags) {
  put("doc.PDB", twoLabels("plain text"));
  writeFile(dir_.file("out.txt"), kOld);
  const int flags = FS_NODUMP_FL | FS_NOATIME_FL;
  if (inodeFlagsOf(dir_.file("out.txt")) < 0 ||
      !setInodeFlags(dir_.file("out.txt"), inodeFlagsOf(dir_.file("out.txt")) | flags)) {
    GTEST_SKIP() << "no inode flags here";
  }
  for (const char* hook : {"", "named"}) {
    SCOPED_TRACE(hook);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(hook));
    child.closeInput();
    ASSERT_EQ(child.finish().status, 0);
    EXPECT_EQ(inodeFlagsOf(dir_.file("out.txt")) & flags, flags);
    EXPECT_TRUE(readFile(dir_.file("out.txt")).starts_with("#\n# Vantrel"));
  }
}

// A copied-into output ends where the new text ends, however much longer
// it was, on every copy road.
TEST_F(OutputLife, CopyInEndsWhereTheNewTextEnds) {
  put("doc.PDB", twoLabels("plain text"));
  const std::string whole = wholeOutputOf("doc");
  std::filesystem::create_directory(dir_.file("tmp"));
  for (const char* hook : {"copy", "named,copy", "temporary", "temporary,named"}) {
    SCOPED_TRACE(hook);
    writeFile(dir_.file("out.txt"), std::string(1024 * 1024, '#'));
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(hook));
    child.closeInput();
    EXPECT_EQ(child.finish().status, 0);
    EXPECT_TRUE(readFile(dir_.file("out.txt")) == whole) << "not the new text alone";
  }
}

// Root replacing another user's output leaves it that user's, mode and
// all, and root's own output given to another group stays that group's;
// both are replaced by a rename: root can give the new file any owner.
TEST_F(OutputLife, RootReplacingAnotherUsersOutputLeavesItTheirs) {
  SKIP_UNLESS_ROOT();
  put("doc.PDB", twoLabels("plain text"));
  struct Case {
    uid_t owner;
    gid_t group;
  };
  for (Case c : {Case{65534, 65534}, Case{0, 65534}}) {
    for (const char* hook : {"", "named"}) {
      SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group) + " " + hook);
      writeFile(dir_.file("out.txt"), kOld);
      ASSERT_EQ(::chown(dir_.file("out.txt").c_str(), c.owner, c.group), 0);
      ASSERT_EQ(::chmod(dir_.file("out.txt").c_str(), 0640), 0);
      struct stat before = {}, after = {};
      ::stat(dir_.file("out.txt").c_str(), &before);
      ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options(hook));
      child.closeInput();
      EXPECT_EQ(child.finish().status, 0);
      ::stat(dir_.file("out.txt").c_str(), &after);
      EXPECT_EQ(after.st_uid, c.owner);
      EXPECT_EQ(after.st_gid, c.group);
      EXPECT_EQ(after.st_mode & 07777, 0640u);
      EXPECT_NE(after.st_ino, before.st_ino) << "copied in, not renamed over";
    }
  }
}

// An output whose folder refuses a new entry, for any reason, is converted
// through the temporary folder and copied into; one that no rename can
// replace (a mount point: EBUSY) is copied into from beside it. Nothing is
// left in either folder.
TEST_F(OutputLife, OutputThatNoNewFileCanReplace) {
  SKIP_UNLESS_ROOT();
  put("doc.PDB", twoLabels("plain text"));
  const std::string whole = wholeOutputOf("doc");
  std::filesystem::create_directory(dir_.file("tmp"));
  struct Case {
    const char* name;
    const char* hook;
  };
  std::string notSetUp;  // the cases that could not be set up, and why
  int ran = 0;
  for (const Case& c :
       {Case{"immutable folder", ""}, Case{"no inode left", ""}, Case{"no inode left", "named"},
        Case{"mount point", ""}, Case{"mount point", "named"}}) {
    SCOPED_TRACE(std::string(c.name) + " " + c.hook);
    const std::string name = c.name;
    std::filesystem::create_directory(dir_.file("out"));
    std::optional<Tmpfs> disk;
    if (name == "no inode left") {
      // The folder and the output take every inode the file system has.
      disk.emplace(dir_.file("out"), "1m,nr_inodes=2");
      ASSERT_TRUE(disk->mounted());
    }
    writeFile(dir_.file("out/out.txt"), kOld);
    writeFile(dir_.file("other.txt"), kOld);
    bool set = true;
    if (name == "immutable folder") set = setInodeFlags(dir_.file("out"), FS_IMMUTABLE_FL);
    if (name == "mount point") {
      set = ::mount(dir_.file("other.txt").c_str(), dir_.file("out/out.txt").c_str(), nullptr,
                    MS_BIND, nullptr) == 0;
    }
    if (!set) {
      // This case cannot be set up here; the later ones still run.
      notSetUp += std::string(c.name) + " " + c.hook + ": " + strerror(errno) + "; ";
      std::filesystem::remove_all(dir_.file("out"));
      continue;
    }
    ++ran;
    struct stat before = {}, after = {};
    ::stat(dir_.file("out/out.txt").c_str(), &before);
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out/out.txt"}, options(c.hook));
    child.closeInput();
    ProcessResult r = child.finish();
    ::stat(dir_.file("out/out.txt").c_str(), &after);
    std::string text = readFile(dir_.file("out/out.txt"));
    std::vector<std::string> entries = folderEntries(dir_.file("out"));
    if (name == "immutable folder") setInodeFlags(dir_.file("out"), 0);
    if (name == "mount point") ::umount2(dir_.file("out/out.txt").c_str(), MNT_DETACH);
    disk.reset();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(text == whole) << "not the new text";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(entries, std::vector<std::string>{"out.txt"});
    EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
    std::filesystem::remove_all(dir_.file("out"));
  }
  if (ran == 0) GTEST_SKIP() << "no case could be set up here: " << notSetUp;
  if (!notSetUp.empty()) std::cout << "not set up here: " << notSetUp << "\n";
}

// A new output in an append-only folder whose link fails for a reason of
// its own (the folder's one block full, and no block left for another)
// tells that reason: the link's, not another call's. Nothing is left.
TEST_F(OutputLife, NewOutputInAnAppendOnlyFolderTellsWhyItsLinkFailed) {
  SKIP_UNLESS_ROOT();
  put("doc.PDB", twoLabels("plain text"));
  // A folder of one block of 1 KiB, its entries filling it to the byte:
  // "." and ".." take 24 bytes, three names of 244 bytes 252 each, one of
  // 236 the last 244.
  OtherDisk disk(dir_.file("disk"), "mke2fs -q -F -t ext2 -b 1024 -m 0 -O ^dir_index image 2048",
                 "mount -o loop image");
  if (!disk.mounted()) GTEST_SKIP() << "no ext2 image can be mounted here: " << disk.why();
  ASSERT_EQ(::mkdir(dir_.file("disk/log").c_str(), 0755), 0);
  const size_t lengths[] = {244, 244, 244, 236};
  for (size_t i = 0; i < std::size(lengths); ++i) {
    writeFile(dir_.file("disk/log/" + std::string(lengths[i], static_cast<char>('a' + i))), "");
  }
  writeFile(dir_.file("disk/spare"), std::string(1024, 's'));
  fillUp(dir_.file("disk/filler"));
  std::filesystem::remove(dir_.file("disk/spare"));  // one block, for the new file's text
  if (!setInodeFlags(dir_.file("disk/log"), FS_APPEND_FL)) {
    GTEST_SKIP() << "no append-only folders here: " << strerror(errno);
  }
  const std::vector<std::string> entries = folderEntries(dir_.file("disk/log"));
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "disk/log/out.txt"}, options(""));
  child.closeInput();
  ProcessResult r = child.finish();
  setInodeFlags(dir_.file("disk/log"), 0);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(programError(r.err), "devantrel: disk/log/out.txt: No space left on device\n");
  EXPECT_EQ(folderEntries(dir_.file("disk/log")), entries);
}

// Where the file system has no inode flags (FS_IOC_GETFLAGS answers
// ENOTTY, as on ramfs), an existing output has none to keep and is renamed
// over, not copied into.
TEST_F(OutputLife, OutputWhereTheFileSystemHasNoInodeFlagsIsRenamedOver) {
  SKIP_UNLESS_ROOT();
  put("doc.PDB", twoLabels("plain text"));
  const std::string whole = wholeOutputOf("doc");
  std::filesystem::create_directory(dir_.file("disk"));
  if (::mount("ramfs", dir_.file("disk").c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "no ramfs here: " << strerror(errno);
  }
  writeFile(dir_.file("disk/out.txt"), kOld);
  if (inodeFlagsOf(dir_.file("disk/out.txt")) != -1 || errno != ENOTTY) {
    ::umount2(dir_.file("disk").c_str(), MNT_DETACH);
    GTEST_SKIP() << "ramfs has inode flags here";
  }
  for (const char* hook : {"", "named"}) {
    SCOPED_TRACE(hook);
    writeFile(dir_.file("disk/out.txt"), kOld);
    const ino_t before = inodeOf(dir_.file("disk/out.txt"));
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "disk/out.txt"}, options(hook));
    child.closeInput();
    EXPECT_EQ(child.finish().status, 0);
    EXPECT_EQ(readFile(dir_.file("disk/out.txt")), whole);
    EXPECT_NE(inodeOf(dir_.file("disk/out.txt")), before) << "copied in, not renamed over";
    EXPECT_EQ(folderEntries(dir_.file("disk")), std::vector<std::string>{"out.txt"});
  }
  ::umount2(dir_.file("disk").c_str(), MNT_DETACH);
}

// Where /proc is not mounted (a chroot, a minimal container), an unnamed
// file could never be named: the run takes the named road, and a new
// output and an existing one are made whole, nothing left beside them.
TEST_F(OutputLife, WithoutProcTheNamedRoadIsTaken) {
  SKIP_UNLESS_ROOT();
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime reads /proc as the program starts";
  if (!capabilities::kUnnamedFiles) {
    GTEST_SKIP() << "this system makes no unnamed files: the named road is its only one";
  }
  put("doc.PDB", twoLabels("plain text"));
  const std::string whole = wholeOutputOf("doc");
  ProcessResult probe = runProcess("/usr/bin/unshare", {"unshare", "-m", "true"}, "", dir_.path());
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace can be made here: " << probe.err;
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing output" : "a new output");
    if (existing) writeFile(dir_.file("out.txt"), kOld);
    Launch launch = launchOf(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"});
    std::vector<std::string> args = {
        "unshare",     "-m", "sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"",
        launch.program};
    args.insert(args.end(), launch.args.begin() + 1, launch.args.end());
    ProcessResult r = runProcess("/usr/bin/unshare", args, "", dir_.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(readFile(dir_.file("out.txt")), whole);
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.txt"}));
  }
}

// On a file system that cannot reserve room (ext3), a copy-in counts as
// free only the blocks free to the user who runs it: with 40% kept for
// root, an unprivileged copy-in that does not fit in the rest leaves the
// output exactly as it was, though it would fit in what root may take.
TEST_F(OutputLife, CopyInCountsOnlyTheBlocksFreeToTheUser) {
  SKIP_UNLESS_ROOT();
  constexpr uid_t kUser = 65534;
  ::chmod(dir_.path().c_str(), 0755);
  put("doc.PDB", twoLabels(std::string(1024 * 1024, 'x')));
  OtherDisk disk(dir_.file("disk"), "mke2fs -q -F -t ext3 -b 1024 -m 40 image 8192",
                 "mount -o loop image");
  if (!disk.mounted()) GTEST_SKIP() << "no ext3 image can be mounted here: " << disk.why();
  // Free to the user: about 256 KiB; to root, 40% of the disk more.
  const FreeBlocks empty = freeBlocksOf(dir_.file("disk"));
  ASSERT_GT(empty.toAnyone, 512u * 1024);
  writeFile(dir_.file("disk/filler"), std::string(empty.toAnyone - 256 * 1024, 'f'));
  const FreeBlocks left = freeBlocksOf(dir_.file("disk"));
  ASSERT_LT(left.toAnyone, 512u * 1024);
  ASSERT_GT(left.toRoot, 2u * 1024 * 1024);
  writeFile(dir_.file("disk/out.txt"), kOld);
  ASSERT_EQ(::chown(dir_.file("disk/out.txt").c_str(), kUser, kUser), 0);
  std::filesystem::create_directory(dir_.file("tmp"));
  ::chmod(dir_.file("tmp").c_str(), 01777);
  ChildOptions o = options("temporary");
  o.user = kUser;
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "disk/out.txt"}, o);
  child.closeInput();
  ProcessResult r = child.finish();
  if (r.status == 125) GTEST_SKIP() << "user " << kUser << " cannot run " << DEVANTREL_EXE;
  EXPECT_TRUE(r.out.ends_with("Error: Can't write file disk/out.txt\n" + kDone)) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("disk/out.txt")), kOld);
  EXPECT_EQ(folderEntries(dir_.file("disk")),
            (std::vector<std::string>{"filler", "lost+found", "out.txt"}));
  EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
}

// On such a file system, the blocks free to the user must hold the
// copy-in's growth and the blocks that map it (ext3 maps every 256 blocks
// of 1 KiB through one more): with room for the growth's own blocks and
// a few more, but not all that map them, the output is left exactly as it
// was; with some 64 blocks more, it is copied into.
TEST_F(OutputLife, CopyInCountsTheBlocksThatMapItsGrowth) {
  SKIP_UNLESS_ROOT();
  constexpr uid_t kUser = 65534;
  ::chmod(dir_.path().c_str(), 0755);
  put("doc.PDB", twoLabels(std::string(1024 * 1024, 'x')));
  const std::string whole = wholeOutputOf("doc");
  const uint64_t growthBlocks = (whole.size() - kOld.size() + 1023) / 1024;
  std::filesystem::create_directory(dir_.file("tmp"));
  ::chmod(dir_.file("tmp").c_str(), 01777);
  for (uint64_t more : {3, 64}) {
    SCOPED_TRACE(std::to_string(more) + " blocks more than the growth's own free");
    OtherDisk disk(dir_.file("disk"), "mke2fs -q -F -t ext3 -b 1024 -m 0 image 8192",
                   "mount -o loop image");
    if (!disk.mounted()) GTEST_SKIP() << "no ext3 image can be mounted here: " << disk.why();
    writeFile(dir_.file("disk/out.txt"), kOld);
    ASSERT_EQ(::chown(dir_.file("disk/out.txt").c_str(), kUser, kUser), 0);
    // Root fills the disk a block at a time until the blocks left free are
    // the growth's own and `more`.
    int fd = ::open(dir_.file("disk/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(1024, 'f');
    const uint64_t target = growthBlocks + more;
    const uint64_t first = freeBlocksOf(dir_.file("disk")).toAnyone / 1024 - target - 64;
    for (uint64_t i = 0; i < first; ++i) ASSERT_EQ(::write(fd, block.data(), block.size()), 1024);
    ::fsync(fd);
    while (freeBlocksOf(dir_.file("disk")).toAnyone / 1024 > target) {
      ASSERT_EQ(::write(fd, block.data(), block.size()), 1024);
      ::fsync(fd);
    }
    ::close(fd);
    ASSERT_GE(freeBlocksOf(dir_.file("disk")).toAnyone / 1024 + 2, target);
    ChildOptions o = options("temporary");
    o.user = kUser;
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "disk/out.txt"}, o);
    child.closeInput();
    ProcessResult r = child.finish();
    if (r.status == 125) GTEST_SKIP() << "user " << kUser << " cannot run " << DEVANTREL_EXE;
    EXPECT_EQ(r.status, more == 3 ? 1 : 0) << r.out;
    EXPECT_TRUE(readFile(dir_.file("disk/out.txt")) == (more == 3 ? kOld : whole))
        << "the output is neither as it was nor the new text";
    EXPECT_EQ(folderEntries(dir_.file("tmp")), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace devantrel::testing
