// The output's life on file systems other than the one the suite runs on:
// a FUSE file system of the tests' own (tests/support/testfs.py) that folds
// letter case or refuses rename, and real exFAT and btrfs images. Each
// skips, saying why, where this machine lacks what it needs (root for the
// images, FUSE, the file system's tools).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "platform/posix/test/ChildProcess.h"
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

}  // namespace
}  // namespace devantrel::testing
