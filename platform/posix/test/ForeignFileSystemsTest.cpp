// The output's life on file systems other than the one the suite runs on:
// a FUSE file system of the tests' own (tests/support/testfs.py) that folds
// letter case or refuses rename, and real exFAT and btrfs images. Each
// skips, saying why, where this machine lacks what it needs (root for the
// images, FUSE, the file system's tools).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/posix/test/ChildProcess.h"
#include "platform/posix/test/InodeFlags.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kTestFs = DEVANTREL_SOURCE_DIR "/tests/support/testfs.py";

bool isExecutable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Whether `folder` is a mount point of its own: on another device than its
// parent.
bool isMounted(const std::string& folder) {
  struct stat st, parent;
  return ::stat(folder.c_str(), &st) == 0 && ::stat((folder + "/..").c_str(), &parent) == 0 &&
         st.st_dev != parent.st_dev;
}

// Runs `args` (the program's path first) to its end; its status.
int runTool(const std::vector<std::string>& args) {
  std::vector<std::string> named = args;
  named[0] = std::filesystem::path(args[0]).filename().string();
  return runProcess(args[0], named, "", ".").status;
}

// A file system mounted on `mountpoint` by a FUSE program while this lives,
// unmounted when it goes: a program that runs in the foreground until then,
// or (`daemon`) one that goes to the background once mounted. `why` says
// why it could not be mounted.
class FuseMount {
 public:
  FuseMount(const std::string& program, const std::vector<std::string>& args,
            const std::string& mountpoint, bool daemon = false)
      : mountpoint_(mountpoint) {
    std::filesystem::create_directories(mountpoint);
    if (!isExecutable(program)) {
      why_ = program + " is not installed";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "no FUSE device here (/dev/fuse)";
      return;
    }
    if (daemon) {
      ProcessResult r = runProcess(program, args, "", ".");
      if (r.status != 0 || !isMounted(mountpoint)) {
        why_ = program + " mounted nothing: " + r.err;
      } else {
        mountedInBackground_ = true;
      }
      return;
    }
    daemon_ = std::make_unique<ChildProcess>(program, args);
    for (int i = 0; i < 500 && !isMounted(mountpoint); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!isMounted(mountpoint)) {
      ProcessResult r = daemon_->finish(std::chrono::seconds(1));
      why_ = program + " mounted nothing: " + r.err;
      daemon_.reset();
    }
  }
  ~FuseMount() {
    if (!mounted()) return;
    runTool({"/usr/bin/fusermount", "-u", "-z", mountpoint_});
    if (daemon_) daemon_->finish(std::chrono::seconds(10));
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const { return daemon_ != nullptr || mountedInBackground_; }
  const std::string& why() const { return why_; }

 private:
  std::string mountpoint_;
  std::unique_ptr<ChildProcess> daemon_;
  bool mountedInBackground_ = false;
  std::string why_;
};

// The tests' own FUSE file system over `folder`, with `options`
// ("--fold-case", "--refuse-rename").
std::unique_ptr<FuseMount> testFs(const std::string& folder, const std::string& mountpoint,
                                  const std::vector<std::string>& options) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> args = {"python3", kTestFs};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(folder);
  args.push_back(mountpoint);
  if (runTool({kPython, "-c", "import fusepy"}) != 0) {
    auto none = std::make_unique<FuseMount>("/nonexistent/python3-fusepy", args, mountpoint);
    return none;
  }
  return std::make_unique<FuseMount>(kPython, args, mountpoint);
}

// A loop device over an image file while this lives (root only).
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    ProcessResult r = runProcess("/usr/sbin/losetup", {"losetup", "-f", "--show", image}, "", ".");
    if (r.status == 0 && r.out.size() > 1) device_ = r.out.substr(0, r.out.size() - 1);
  }
  ~LoopDevice() {
    if (!device_.empty()) runTool({"/usr/sbin/losetup", "-d", device_});
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

// An image of `size` made by `mkfs` (its path, then its options) in
// `image`: the loop device and the mount of it on `mountpoint`, the kernel's
// or (`fuseProgram`) a FUSE program's, both gone when this goes. Empty `why`
// where it is mounted.
class Image {
 public:
  Image(const std::string& image, const std::string& size, std::vector<std::string> mkfs,
        const std::string& mountpoint, const std::string& type, const std::string& fuseProgram = "")
      : mountpoint_(mountpoint) {
    if (::geteuid() != 0) {
      why_ = "a " + type + " image is mounted by root only";
      return;
    }
    if (!isExecutable(mkfs[0])) {
      why_ = mkfs[0] + " is not installed";
      return;
    }
    mkfs.push_back(image);
    if (runTool({"/usr/bin/truncate", "-s", size, image}) != 0 || runTool(mkfs) != 0) {
      why_ = mkfs[0] + " could not make an image";
      return;
    }
    loop_ = std::make_unique<LoopDevice>(image);
    if (loop_->device().empty()) {
      why_ = "no loop device here";
      return;
    }
    std::filesystem::create_directories(mountpoint);
    if (!fuseProgram.empty()) {
      fuse_ = std::make_unique<FuseMount>(
          fuseProgram, std::vector<std::string>{"mount", loop_->device(), mountpoint}, mountpoint,
          true);
      why_ = fuse_->why();
      return;
    }
    if (runTool({"/usr/bin/mount", "-t", type, loop_->device(), mountpoint}) != 0) {
      why_ = "the kernel mounts no " + type + " here";
      return;
    }
    kernelMount_ = true;
  }
  ~Image() {
    fuse_.reset();
    if (kernelMount_) runTool({"/usr/bin/umount", "-l", mountpoint_});
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  const std::string& why() const { return why_; }

 private:
  std::string mountpoint_;
  std::unique_ptr<LoopDevice> loop_;
  std::unique_ptr<FuseMount> fuse_;
  bool kernelMount_ = false;
  std::string why_;
};

// An exFAT image of `size` on `mountpoint`, mounted through FUSE
// (exfat-fuse), as a machine whose kernel lacks exFAT mounts it.
std::unique_ptr<Image> exfatImage(const std::string& image, const std::string& size,
                                  const std::string& mountpoint) {
  return std::make_unique<Image>(image, size, std::vector<std::string>{"/usr/sbin/mkfs.exfat"},
                                 mountpoint, "exFAT", "/usr/sbin/mount.exfat-fuse");
}

// A btrfs image of `size` on `mountpoint`.
std::unique_ptr<Image> btrfsImage(const std::string& image, const std::string& size,
                                  const std::string& mountpoint) {
  return std::make_unique<Image>(
      image, size, std::vector<std::string>{"/usr/sbin/mkfs.btrfs", "-q"}, mountpoint, "btrfs");
}

// Fills the file system of `folder` until about `free` bytes are left to
// this user: filler files of a MiB each written until the disk is full
// (each synced, so that each is an extent of its own, which a
// copy-on-write file system gives back only whole), then removed one by
// one, the room given back synced, until `free` is left. The bytes left, as
// the system counts them.
uint64_t fillTo(const std::string& folder, uint64_t free) {
  const std::string block(1024 * 1024, 'f');
  std::vector<std::string> fillers;
  for (bool full = false; !full;) {
    const std::string name = folder + "/filler" + std::to_string(fillers.size());
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) break;
    fillers.push_back(name);
    full = ::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) ||
           ::fsync(fd) != 0;
    ::close(fd);
  }
  auto left = [&folder] {
    struct statvfs fs;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) ::syncfs(fd);
    if (fd >= 0) ::close(fd);
    return ::statvfs(folder.c_str(), &fs) == 0 ? uint64_t{fs.f_bavail} * fs.f_frsize : 0;
  };
  while (!fillers.empty() && left() < free) {
    std::filesystem::remove(fillers.back());
    fillers.pop_back();
  }
  return left();
}

class ForeignFileSystems : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& text) {
    Bytes bytes = twoLabels(text);
    std::string stored(bytes.begin(), bytes.end());
    writeFile(name, stored);
    return stored;
  }
  ScratchFolder dir_;
};

// On a file system that folds letter case, the output name given in
// another case designates the input itself, though the file system may not
// say so (two inode numbers): the document is refused as one, and kept.
TEST_F(ForeignFileSystems, ADocumentNamedInAnotherCaseIsKept) {
  struct Case {
    const char* name;
    bool exfat;
  };
  const Case cases[] = {{"the tests' own file system folding case", false}, {"exFAT", true}};
  std::string skipped;
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mountpoint = dir_.file(c.exfat ? "exfat" : "fold");
    std::unique_ptr<Image> image;
    std::unique_ptr<FuseMount> fuse;
    if (c.exfat) {
      image = exfatImage(dir_.file("exfat.img"), "8M", mountpoint);
    } else {
      fuse = testFs(dir_.file("folded"), mountpoint, {"--fold-case"});
    }
    const std::string why = image ? image->why() : fuse->why();
    if (!why.empty()) {
      skipped += std::string(c.name) + ": " + why + "; ";
      continue;
    }
    ++ran;
    const std::string stored = put(mountpoint + "/doc.pdb", "first");
    ProcessResult r =
        runProcess(DEVANTREL_EXE, {"devantrel", "doc.pdb", "DOC.PDB"}, "", mountpoint);
    EXPECT_TRUE(r.out.ends_with("Error: Can't create file DOC.PDB\n" + kDone)) << r.out;
    EXPECT_EQ(programError(r.err),
              "devantrel: DOC.PDB: is a Vantrel document; the folio source needs another name\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(readFile(mountpoint + "/doc.pdb") == stored) << "the document was replaced";
    EXPECT_EQ(folderEntries(mountpoint), std::vector<std::string>{"doc.pdb"});
  }
  if (ran == 0) GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::cout << "not run: " << skipped << "\n";
}

// On a file system that refuses every rename (FUSE, where removing a file
// still open is a rename too), a run still makes a new output and replaces
// an existing one, by a copy-in, and leaves no dot file beside it; nor does
// a run that converts nothing.
TEST_F(ForeignFileSystems, ARenameRefusedLeavesNoDotFile) {
  const std::string mountpoint = dir_.file("norename");
  std::unique_ptr<FuseMount> fuse = testFs(dir_.file("backing"), mountpoint, {"--refuse-rename"});
  if (!fuse->why().empty()) GTEST_SKIP() << fuse->why();
  Bytes locked = lockedDocument(passwordHash, "locked text");
  writeFile(mountpoint + "/locked.PDB", std::string(locked.begin(), locked.end()));
  put(mountpoint + "/doc.PDB", "plain text");
  struct Case {
    const char* name;
    const char* document;
    std::string typed;
    int status;
  };
  const Case cases[] = {
      {"a new output", "doc", "", 0},
      {"an existing output", "doc", "", 0},
      {"a wrong password", "locked", "not the password\n", kWrongPasswordStatus},
      {"the right password", "locked", kLockedPassword + "\n", 0},
  };
  std::string earlier;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r =
        runProcess(DEVANTREL_EXE, {"devantrel", c.document, "out.txt"}, c.typed, mountpoint);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string now = readFile(mountpoint + "/out.txt");
    if (c.status == 0) {
      EXPECT_TRUE(now.starts_with("#\n# Vantrel")) << now;
    } else {
      EXPECT_EQ(now, earlier);
    }
    earlier = now;
    EXPECT_EQ(folderEntries(mountpoint),
              (std::vector<std::string>{"doc.PDB", "locked.PDB", "out.txt"}));
  }
}

// The new file's dot name is cut between characters where the output's
// name is too long to take its dot and suffix: on exFAT, which takes only
// whole characters, an output named with 85 three-byte characters (255
// bytes) is made and replaced.
TEST_F(ForeignFileSystems, ALongNameOfMultibyteCharactersIsAnOutput) {
  const std::string mountpoint = dir_.file("exfat");
  std::unique_ptr<Image> image = exfatImage(dir_.file("exfat.img"), "8M", mountpoint);
  if (!image->why().empty()) GTEST_SKIP() << image->why();
  put(mountpoint + "/doc.PDB", "plain text");
  std::string name;
  for (int i = 0; i < 85; ++i) name += "\u20ac";
  for (const char* run : {"a new output", "an existing output"}) {
    SCOPED_TRACE(run);
    ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", "doc", name}, "", mountpoint);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(readFile(mountpoint + "/" + name).starts_with("#\n# Vantrel"));
    EXPECT_EQ(folderEntries(mountpoint), (std::vector<std::string>{"doc.PDB", name}));
  }
}

// The flags that only newer file systems know (no copy-on-write and no
// compression on btrfs, chattr +C and +m) are kept by a rename as the
// older ones are: put on the new file before its first byte, the only time
// no copy-on-write can be set.
TEST_F(ForeignFileSystems, ARenameKeepsTheFlagsOfNewerFileSystems) {
  const std::string mountpoint = dir_.file("btrfs");
  std::unique_ptr<Image> image = btrfsImage(dir_.file("btrfs.img"), "128M", mountpoint);
  if (!image->why().empty()) GTEST_SKIP() << image->why();
  put(mountpoint + "/doc.PDB", "plain text");
  struct Case {
    const char* name;
    int flags;
    const char* hook;
  };
  const Case cases[] = {
      {"no copy-on-write", FS_NOCOW_FL, ""},
      {"no compression", FS_NOCOMP_FL, ""},
      {"both, named", FS_NOCOW_FL | FS_NOCOMP_FL, "named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = mountpoint + "/out.txt";
    std::filesystem::remove(output);
    writeFile(output, "");
    ASSERT_TRUE(setInodeFlags(output, inodeFlagsOf(output) | c.flags)) << strerror(errno);
    writeFile(output, "earlier");
    ChildOptions o;
    o.cwd = mountpoint;
    o.environment = {std::string("DEVANTREL_OUTPUT_ROAD=") + c.hook};
    ChildProcess run(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, o);
    run.closeInput();
    ProcessResult r = run.finish();
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(readFile(output).starts_with("#\n# Vantrel"));
    EXPECT_EQ(inodeFlagsOf(output) & c.flags, c.flags) << "a flag was lost";
  }
}

// A copy-in on btrfs (an output with a second hard link) when the disk has
// room for the new file but not for writing it over the output, which a
// copy-on-write file system writes to a new place: the new file's extents
// are cloned into the output, and the output and its link hold the whole
// new text. Where no clone can be made (the new file in the temporary
// folder, on another file system), the whole new text must be free first:
// without it the output and its link are left exactly as they were.
TEST_F(ForeignFileSystems, ACopyInOnANearlyFullCopyOnWriteDiskIsWholeOrNothing) {
  constexpr uint64_t kMiB = 1024 * 1024;
  Bytes bytes = twoLabels(std::string(3 * kMiB, 'n'));
  writeFile(dir_.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
  std::filesystem::create_directory(dir_.file("tmp"));
  ASSERT_EQ(runProcess(DEVANTREL_EXE, {"devantrel", "doc", "whole.txt"}, "", dir_.path()).status,
            0);
  const std::string whole = readFile(dir_.file("whole.txt"));
  const std::string old(4 * kMiB, 'o');
  struct Case {
    const char* name;
    const char* hook;
    uint64_t free;  // left on the disk before the run
    bool converted;
  };
  const Case cases[] = {
      {"the new file beside the output: cloned in", "", 4 * kMiB + kMiB / 2, true},
      {"the new file in the temporary folder: not room enough", "temporary", kMiB + kMiB / 2,
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mountpoint = dir_.file("btrfs" + std::to_string(n));
    std::unique_ptr<Image> image =
        btrfsImage(dir_.file("btrfs" + std::to_string(n++) + ".img"), "128M", mountpoint);
    if (!image->why().empty()) GTEST_SKIP() << image->why();
    writeFile(mountpoint + "/out.txt", old);
    ASSERT_EQ(::link((mountpoint + "/out.txt").c_str(), (mountpoint + "/link.txt").c_str()), 0);
    const uint64_t free = fillTo(mountpoint, c.free);
    if (free < c.free - kMiB || free > c.free + kMiB) {
      GTEST_SKIP() << "btrfs could not be filled to " << c.free << " bytes free (" << free << ")";
    }
    ChildOptions o;
    o.cwd = dir_.path();
    o.environment = {std::string("DEVANTREL_OUTPUT_ROAD=") + c.hook, "TMPDIR=" + dir_.file("tmp")};
    const std::string output = mountpoint + "/out.txt";
    ChildProcess run(DEVANTREL_EXE, {"devantrel", "doc", output}, o);
    run.closeInput();
    ProcessResult r = run.finish();
    if (c.converted) {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_TRUE(readFile(output) == whole) << "not the whole new text";
      EXPECT_TRUE(readFile(mountpoint + "/link.txt") == whole);
    } else {
      EXPECT_TRUE(r.out.ends_with("Error: Can't write file " + output + "\n" + kDone)) << r.out;
      EXPECT_EQ(programError(r.err), "devantrel: " + output + ": No space left on device\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(readFile(output) == old) << "the earlier output was changed";
      EXPECT_TRUE(readFile(mountpoint + "/link.txt") == old);
    }
    for (const std::string& entry : folderEntries(mountpoint)) {
      EXPECT_FALSE(entry.starts_with(".")) << entry << " was left";
    }
  }
}

}  // namespace
}  // namespace devantrel::testing
