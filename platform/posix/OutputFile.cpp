// The output's life on POSIX (the states and the rules: platform/OutputFile.h;
// the choice of road: chooseRoad, platform/OutputRoads.h). This file holds
// the system's half: following the name to its target, the facts the road
// is chosen from, and the steps of each road.
//
// The new file is unnamed where the file system allows (O_TMPFILE), named
// only at the commit, so that a run ended by any means leaves nothing;
// elsewhere it has a dot name beside the output, removed through a handle
// of its folder. Neither removal needs a path, so a folder renamed during
// the run, or a working folder deeper than a path can name, changes
// nothing, and a signal handler can do it.
#include "platform/OutputFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/OutputRoads.h"
#include "platform/OutputSteps.h"
#include "platform/OutputWatch.h"
#include "platform/posix/Capabilities.h"

namespace devantrel {

namespace {

using capabilities::kFolderHandle;

// As many links as the kernel follows for one name.
constexpr int kMaxLinks = 40;

FileId idOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// An open folder handle, closed when it goes.
struct Folder {
  int fd = -1;
  Folder() = default;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { closeIfOpen(fd); }
  void reset(int to) {
    closeIfOpen(fd);
    fd = to;
  }
  int release() {
    int kept = fd;
    fd = -1;
    return kept;
  }
};

// A name split into the folder it is in ("." when none) and its last
// component.
struct SplitName {
  std::string folder, last;
};

SplitName split(std::string_view name) {
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(name)};
  return {std::string(name.substr(0, slash + 1)), std::string(name.substr(slash + 1))};
}

bool namesNoEntry(const std::string& last) { return last.empty() || last == "." || last == ".."; }

using capabilities::onProcfs;

// Whether `folder` is this process's own descriptor folder on procfs.
bool isOwnDescriptorFolder(int folder) {
  struct stat st, own;
  if (::fstat(folder, &st) != 0) return false;
  for (const char* name : {"/proc/self/fd", "/proc/thread-self/fd"}) {
    if (::stat(name, &own) == 0 && sameFile(st, own)) return true;
  }
  return false;
}

// The descriptor a decimal name stands for; -1 when it is none.
int descriptorNamed(const std::string& last) {
  if (last.empty() || last.size() > 9 || (last[0] == '0' && last.size() > 1)) return -1;
  int n = 0;
  for (char c : last) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Whether an owner and group of a file are ones this process can give the
// new file.
bool canKeepOwner(const struct stat& st) {
  if (::geteuid() == 0) return true;
  if (st.st_uid != ::geteuid()) return false;
  if (st.st_gid == ::getegid()) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<size_t>(i)] == st.st_gid) return true;
  }
  return false;
}

// A name for the new file beside the output: a dot, the output's name, a
// random suffix, within the longest name a folder takes (the output's name
// is cut short in it, never the suffix), cut between characters, never
// inside one, as a file system that takes only UTF-8 names refuses the
// rest.
std::string dotName(const std::string& last, std::mt19937_64& random) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix = ".";
  for (int i = 0; i < 8; ++i) suffix += kDigits[random() % 36];
  std::string name = "." + last;
  if (name.size() + suffix.size() > NAME_MAX) {
    size_t cut = NAME_MAX - suffix.size();
    // A byte 10xxxxxx continues a character.
    while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name + suffix;
}

// This thread's engine for dot names, seeded once from the system's
// randomness: a device read for every output costs more than the output's
// making on a shelf, and the processor's source behind it is one for all
// cores.
std::mt19937_64& threadRandom() {
  thread_local std::mt19937_64 random = [] {
    std::random_device seed;
    std::seed_seq words{seed(), seed(), seed(), seed()};
    return std::mt19937_64(words);
  }();
  return random;
}

// The errors of a folder that refuses a new entry: permission, an immutable
// or read-only folder, no room for the entry.
bool refusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// The test hook's signal at `moment`.
void signalAt(const RoadsForcedByTests& forced, Moment moment) {
  if (forced.signalAt == moment) ::kill(::getpid(), moment == Moment::kRemoving ? SIGINT : SIGTERM);
}

// Makes sure of room for `length` bytes in `fd`, now `size` long, before
// the first of them is written over it: a file system that overwrites in
// place needs the growth, reserved where it can be, else seen free to this
// user; one that writes every change to a new place (or may) needs the
// whole length free, as a reservation there reserves nothing for an
// overwrite. False with errno set (ENOSPC where there is too little room).
bool makeRoom(int fd, off_t length, off_t size) {
  if (length == 0) return true;
  const bool inPlace = capabilities::copiesOnWrite(fd) == Answer::kNo;
  if (inPlace) {
    if (capabilities::reserveRoom(fd, length)) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  }
  struct statvfs fs;
  if (::fstatvfs(fd, &fs) != 0) return false;
  const off_t needed = inPlace ? length - size : length;
  if (needed <= 0) return true;
  // Counted in whole blocks, with the blocks that map them where a file's
  // blocks are mapped through blocks of pointers (ext2 and ext3: one more
  // per block of pointers, and a few above those): short of them, the
  // copy-in would stop part-way, the output half overwritten.
  const uint64_t block = fs.f_frsize >= 512 ? fs.f_frsize : 512;
  const uint64_t blocks = (static_cast<uint64_t>(needed) + block - 1) / block + 1;
  const uint64_t mapping = blocks / (block / 4 - 1) + 3;
  if (uint64_t{fs.f_bavail} < blocks + mapping) {
    errno = ENOSPC;
    return false;
  }
  return true;
}

// The output's name followed to its final target, as the kernel follows
// links, so that the new file is made in the target's own folder.
struct Target {
  enum class Kind {
    kRefused,        // `error` tells why
    kOverTheInput,   // designates one of the inputs
    kOwnDescriptor,  // a descriptor of this process, `fd`
    kInPlace,        // a device or FIFO, opened as `fd`
    kRegular,        // an existing regular file, opened for writing as `fd`
    kMissing,        // nothing yet: a new output
  };
  Kind kind = Kind::kRefused;
  int error = 0;
  Folder folder;
  std::string last;
  int fd = -1;
  bool readable = false;  // kRegular: `fd` can be read too
  struct stat st = {};
};

bool isAnInput(const struct stat& st, std::span<const std::optional<FileId>> inputs) {
  for (const std::optional<FileId>& id : inputs) {
    if (id == idOf(st)) return true;
  }
  return false;
}

// A link in this process's own descriptor folder names one of its open
// descriptors: written through it, as it is; never the input's, nor the
// folder's own.
void takeOwnDescriptor(Target& t, const InputFile& input,
                       std::span<const std::optional<FileId>> inputs) {
  int n = descriptorNamed(t.last);
  struct stat st;
  if (n < 0 || !isOwnDescriptorFolder(t.folder.fd) || n == input.handle() || n == t.folder.fd ||
      ::fstat(n, &st) != 0) {
    t.kind = Target::Kind::kRefused;
    t.error = EBADF;
    return;
  }
  t.kind = isAnInput(st, inputs) ? Target::Kind::kOverTheInput : Target::Kind::kOwnDescriptor;
  t.fd = n;
}

// Whether the kernel follows `link` in `folder`: in a sticky folder that
// anyone may write, only a link that belongs to this user or to the
// folder's owner. False with errno set.
bool mayFollow(int folder, const struct stat& link) {
  struct stat st;
  if (::fstat(folder, &st) != 0) return false;
  if ((st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH) && link.st_uid != ::geteuid() &&
      link.st_uid != st.st_uid) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Opens the existing `last` in `folder` to write into it, with `flags`,
// again where a signal interrupts. With O_CREAT (never O_EXCL), so that the
// kernel's own rule on files and FIFOs of other users in sticky folders
// that others may write (fs.protected_regular, fs.protected_fifos) decides,
// as it decides for any program that creates a file under that name; it
// refuses with EACCES.
int openToWriteInto(int folder, const std::string& last, int flags) {
  int fd;
  do {
    fd = ::openat(folder, last.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The existing output, opened for writing without truncating: what may not
// be written (a read-only mode, an immutable file, a read-only mount) is
// refused, and the handle is the one checked and copied into. A regular
// file is opened for reading too, where it may be read, so that its first
// bytes can be looked at through the very handle that is written or renamed
// over; one that may not be read (mode 0222) is opened for writing only, as
// is anything else. A FIFO waits here for its reader; a signal that lets
// the run go on interrupts the wait.
void openExisting(Target& t, std::span<const std::optional<FileId>> inputs) {
  int fd = -1;
  if (S_ISREG(t.st.st_mode)) {
    fd = openToWriteInto(t.folder.fd, t.last, O_RDWR);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) closeIfOpen(fd);
    t.readable = fd >= 0;
  }
  if (fd < 0) fd = openToWriteInto(t.folder.fd, t.last, O_WRONLY);
  t.kind = Target::Kind::kRefused;
  t.error = errno;
  if (fd < 0 && errno == ENOENT) t.kind = Target::Kind::kMissing;  // gone meanwhile
  if (fd < 0) return;
  if (int statted = ::fstat(fd, &t.st); statted != 0 || S_ISDIR(t.st.st_mode)) {
    t.error = statted != 0 ? errno : EISDIR;
    ::close(fd);
    return;
  }
  if (isAnInput(t.st, inputs)) {
    ::close(fd);
    t.kind = Target::Kind::kOverTheInput;
    return;
  }
  t.fd = fd;
  t.kind = S_ISREG(t.st.st_mode) ? Target::Kind::kRegular : Target::Kind::kInPlace;
}

// Refuses the output with `error`; false, the road's end.
bool refuse(Target& t, int error) {
  t.kind = Target::Kind::kRefused;
  t.error = error;
  return false;
}

// One link followed: `t.last`, a symbolic link in `t.folder`, replaced by
// the name it holds, and `t.folder` by that name's folder. False where the
// output is settled on the way (refused, or a descriptor of the process).
bool followLink(Target& t, const InputFile& input, std::span<const std::optional<FileId>> inputs) {
  if (onProcfs(t.folder.fd)) {
    takeOwnDescriptor(t, input, inputs);
    return false;
  }
  if (!mayFollow(t.folder.fd, t.st)) return refuse(t, errno);
  std::vector<char> target(PATH_MAX + 1);
  ssize_t n = ::readlinkat(t.folder.fd, t.last.c_str(), target.data(), target.size());
  if (n < 0) return refuse(t, errno);
  if (n == 0 || static_cast<size_t>(n) >= target.size()) return refuse(t, ENAMETOOLONG);
  SplitName parts = split(std::string_view(target.data(), static_cast<size_t>(n)));
  t.last = parts.last;
  if (namesNoEntry(t.last)) return refuse(t, EISDIR);
  t.folder.reset(
      ::openat(t.folder.fd, parts.folder.c_str(), kFolderHandle | O_DIRECTORY | O_CLOEXEC));
  if (t.folder.fd < 0) return refuse(t, errno);
  return true;
}

// Follows `name` to its final target, as the kernel follows links, and
// opens what is there; false where the output is settled on the way.
bool followToTarget(Target& t, const std::string& name, const InputFile& input,
                    std::span<const std::optional<FileId>> inputs) {
  SplitName parts = split(name);
  t.last = parts.last;
  if (namesNoEntry(t.last)) return refuse(t, name.empty() ? ENOENT : EISDIR);
  t.folder.reset(::open(parts.folder.c_str(), kFolderHandle | O_DIRECTORY | O_CLOEXEC));
  if (t.folder.fd < 0) return refuse(t, errno);
  for (int links = 0;; ++links) {
    if (::fstatat(t.folder.fd, t.last.c_str(), &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return refuse(t, errno);
      t.kind = Target::Kind::kMissing;
      break;
    }
    if (!S_ISLNK(t.st.st_mode)) break;
    if (links == kMaxLinks) return refuse(t, ELOOP);
    if (!followLink(t, input, inputs)) return false;
  }
  // No other name on procfs is an output.
  if (onProcfs(t.folder.fd)) return refuse(t, EPERM);
  if (t.kind != Target::Kind::kMissing) openExisting(t, inputs);
  return true;
}

}  // namespace

struct OutputFile::Native {
  explicit Native(std::atomic<State>& state) : state(state) {}
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // The output's state, which a signal's discard reads: kWritingNewFile
  // once all the removal uses is in place.
  std::atomic<State>& state;
  RoadsForcedByTests forced;
  Road road;

  // The folder of the output's final target and its name there.
  int outputFolder = -1;
  std::string last;
  // The existing regular output, opened for writing without truncating.
  int existing = -1;
  struct stat existingStat = {};
  uint32_t inodeFlags = 0;             // its flags that a new file must take
  bool locked = false;                 // the copy-in's lock on it is held
  off_t newLength = 0, oldLength = 0;  // of the new file and the output, for the copy-in
  // A new output that the run made itself to copy into, where the rename
  // was refused.
  std::optional<FileId> madeOutput;

  // The new file, in `newFileFolder`; `newFileName` is empty while it is
  // unnamed.
  int newFileFolder = -1;
  int newFile = -1;
  FileId newFileId;
  char newFileName[NAME_MAX + 1] = {};
  bool linkedAsOutput = false;  // the named new file is the output too

  // A device or FIFO written in place.
  int inPlace = -1;

  ~Native() {
    closeIfOpen(existing);
    if (newFileFolder != outputFolder) closeIfOpen(newFileFolder);
    closeIfOpen(outputFolder);
    closeIfOpen(newFile);
    closeIfOpen(inPlace);
  }

  // Creates the new file in `folder`: unnamed unless `named`, or where the
  // file system cannot make one and `mayBeNamed`. False with errno set.
  bool createNewFile(int folder, bool named, bool mayBeNamed, mode_t mode) {
    // No ending comes in between the new file's making and the moment its
    // discard can find it.
    OutputStepUnderWay underWay;
    if (!named) {
      int fd = capabilities::openUnnamedFile(folder, mode);
      if (fd >= 0) return arm(folder, fd, "");
      if (refusesNewFiles(errno) || !mayBeNamed) return false;
      // Any other refusal is the file system's (or a system without
      // unnamed files): a named file then.
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = dotName(last, threadRandom());
      int fd =
          ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
      if (fd >= 0) {
        signalAt(forced, Moment::kNewFileMade);
        return arm(folder, fd, name);
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Makes the new file what a discard removes, from here on.
  bool arm(int folder, int fd, const std::string& name) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int error = errno;
      if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
      ::close(fd);
      errno = error;
      return false;
    }
    newFileId = idOf(st);
    std::memcpy(newFileName, name.c_str(), name.size() + 1);
    newFileFolder = folder;
    newFile = fd;
    state = State::kWritingNewFile;
    return true;
  }

  // Removes the new file: its dot name, when that still designates it, and
  // its handle, unless `ending`. Async-signal-safe.
  void removeNewFile(bool ending = false) noexcept {
    if (newFileName[0] == '\0' && newFile < 0) return;
    signalAt(forced, Moment::kRemoving);
    const bool named = newFileName[0] != '\0';
    // A named file is emptied first, unless it is the output now, and closed
    // before its name is removed: a FUSE file system removes an open file by
    // renaming it, which one that refuses rename refuses, and a removal
    // refused leaves nothing of the text. In the ending the handle stays,
    // for the process's end to close (OutputFile::discardWatched).
    // Best effort: where the cut fails, the removal below still runs.
    if (named && !linkedAsOutput && newFile >= 0) (void)!::ftruncate(newFile, 0);
    if (!ending) closeIfOpen(newFile);
    struct stat st;
    if (named && ::fstatat(newFileFolder, newFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        idOf(st) == newFileId) {
      ::unlinkat(newFileFolder, newFileName, 0);
    }
    newFileName[0] = '\0';
  }

  // Links the unnamed new file under `name` in `folder`.
  bool linkNewFile(int folder, const char* name) {
    std::string path = "/proc/self/fd/" + std::to_string(newFile);
    return ::linkat(AT_FDCWD, path.c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
  }

  // Gives the unnamed new file a dot name beside the output.
  bool nameNewFile() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = dotName(last, threadRandom());
      if (linkNewFile(newFileFolder, name.c_str())) {
        std::memcpy(newFileName, name.c_str(), name.size() + 1);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  // Waits until no other run writes into the output, then holds every
  // other off until this commit is done: a lock that only runs take (flock,
  // not a record lock, which editors and file servers hold for their own
  // ends), on the open file, so that it goes with the output's handle.
  // After a second of waiting, `notice` is called, once.
  void lockForCopyIn(const std::function<void()>& notice) {
    if (locked || existing < 0) return;
    for (int tries = 0; tries < 100; ++tries) {
      if (::flock(existing, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) {
        // Where the file system has no locks, the copy-in goes on without.
        locked = true;
        return;
      }
      struct timespec pause = {0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    if (notice) notice();
    while (::flock(existing, LOCK_EX) != 0 && errno == EINTR) {
    }
    locked = true;
  }

  // Copies every byte of the new file into the existing output, from the
  // start of both; `at` ends where the new file does.
  bool copyBytes(off_t& at) {
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      ssize_t got = ::pread(newFile, buffer.data(), buffer.size(), at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) return true;
      for (ssize_t done = 0; done < got;) {
        ssize_t put =
            ::pwrite(existing, buffer.data() + done, static_cast<size_t>(got - done), at + done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += put;
      }
      if (at == 0) {
        signalAt(forced, Moment::kCopyingIn);
        if (forced.stopWhenCopying) ::kill(::getpid(), SIGSTOP);
      }
      at += got;
    }
  }

  // Takes the existing output for the copy-in: its turn held (waited for
  // here where the output appeared during the run), and never one that no
  // name leads to any more; the lengths the copy-in goes by.
  bool takeForCopyIn() {
    if (existing < 0) {
      errno = ENOENT;
      return false;
    }
    lockForCopyIn({});
    struct stat from, to;
    if (::fstat(newFile, &from) != 0 || ::fstat(existing, &to) != 0) return false;
    if (to.st_nlink == 0) {
      // Removed (no such file), or renamed over by another file.
      struct stat now;
      const bool replaced = ::fstatat(outputFolder, last.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISREG(now.st_mode);
      errno = replaced ? static_cast<int>(kOutputReplaced.code) : ENOENT;
      return false;
    }
    newLength = from.st_size;
    oldLength = to.st_size;
    return true;
  }

  // Every byte of the new file into the output from the start, which is
  // then cut to that length.
  bool copyAll() {
    off_t at = 0;
    return copyBytes(at) && ::ftruncate(existing, at) == 0;
  }

  bool closeExisting() {
    if (existing < 0) return true;
    int closed = ::close(existing);
    existing = -1;
    return closed == 0;
  }

  // The copy-in where the file system shares extents: an undo clone of the
  // output into an unnamed file, the output cut to no more than the new
  // length, the new file's extents cloned into it (no room needed for the
  // data), the undo dropped. kCopyIn (the output as it was) where no clone
  // can be made: across file systems, a copy-on-write mismatch, none on
  // this system; where the clone into the output fails, the undo is cloned
  // back, and only where that fails too is the output left cut (kFailed).
  Step cloneIn(off_t length, off_t size) {
    struct stat folder, output;
    if (::fstat(newFile, &folder) != 0 || ::fstat(existing, &output) != 0 ||
        folder.st_dev != output.st_dev) {
      return Step::kCopyIn;
    }
    int undo = capabilities::openUnnamedFile(outputFolder, 0600);
    if (undo < 0) return Step::kCopyIn;
    // The undo takes the output's own flags, no copy-on-write among them.
    if (std::optional<uint32_t> flags = capabilities::keptInodeFlags(existing)) {
      capabilities::setKeptInodeFlags(undo, *flags);
    }
    Step step = Step::kCopyIn;
    if (capabilities::cloneFile(undo, existing)) {
      if ((size <= length || ::ftruncate(existing, length) == 0) &&
          capabilities::cloneFile(existing, newFile) && ::ftruncate(existing, length) == 0) {
        step = Step::kDone;
      } else {
        const int error = errno;
        if (!capabilities::cloneFile(existing, undo) || ::ftruncate(existing, size) != 0) {
          step = Step::kFailed;
        }
        errno = error;
      }
    }
    const int error = errno;
    ::close(undo);
    errno = error;
    return step;
  }

  // The new file's bytes are all where its handle's close says: a close
  // that fails leaves them in doubt. The handle itself stays, for a copy-in.
  bool closedWell() {
    int copy = ::dup(newFile);
    if (copy < 0) return false;
    return ::close(copy) == 0;
  }

  // Where a step short of a rename fails: a copy-in into an existing
  // output; a new output has none to copy into, and the step's own error
  // (errno) is the reason.
  Step copyInElseFailed() const { return existing >= 0 ? Step::kCopyIn : Step::kFailed; }

  // Renames the new file over the output: with the output's owner, group,
  // mode and inode flags; where it cannot take them, or the rename is
  // refused, it is copied in instead.
  Step renameOver() {
    if (existing >= 0) {
      // chown before chmod, as chown clears the set-id bits.
      const struct stat& old = existingStat;
      struct stat now;
      if (::fstat(newFile, &now) != 0) return Step::kCopyIn;
      if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
          ::fchown(newFile, old.st_uid, old.st_gid) != 0) {
        return Step::kCopyIn;
      }
      if (::fchmod(newFile, old.st_mode & 07777) != 0) return Step::kCopyIn;
      if (!capabilities::setKeptInodeFlags(newFile, inodeFlags)) return Step::kCopyIn;
    }
    if (newFileName[0] == '\0' && !nameNewFile()) return copyInElseFailed();
    if (!closedWell()) return Step::kFailed;
    if (::renameat(newFileFolder, newFileName, outputFolder, last.c_str()) != 0) {
      return existing >= 0 ? Step::kCopyIn : newOutputWithoutRename();
    }
    newFileName[0] = '\0';
    closeIfOpen(newFile);
    closeIfOpen(existing);
    return Step::kDone;
  }

  // A new output where the rename is refused (a file system that renames
  // nothing): the named new file linked under the output's name too, else
  // the output made, empty and the run's own, and copied into (removed
  // again where that fails); where a file has appeared under the name
  // meanwhile, that one is copied into, as an existing output.
  Step newOutputWithoutRename() {
    if (::linkat(newFileFolder, newFileName, outputFolder, last.c_str(), 0) == 0) {
      linkedAsOutput = true;
      return Step::kDone;
    }
    if (errno != EEXIST) {
      int fd = ::openat(outputFolder, last.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                        static_cast<mode_t>(road.mode));
      struct stat st;
      if (fd >= 0 && ::fstat(fd, &st) == 0) {
        existing = fd;
        madeOutput = idOf(st);
        return Step::kCopyIn;
      }
      closeIfOpen(fd);
      if (errno != EEXIST) return Step::kFailed;
    }
    return takeAppearedOutput();
  }

  // The output that appeared under its name during the run, opened to be
  // copied into; kFailed where it is no regular file.
  Step takeAppearedOutput() {
    int fd = openToWriteInto(outputFolder, last, O_WRONLY);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) closeIfOpen(fd);
    if (fd < 0) return Step::kFailed;
    existing = fd;
    return Step::kCopyIn;
  }

  // Removes the output the run made for a copy-in that failed, where its
  // name still designates it.
  void removeMadeOutput() {
    struct stat st;
    if (madeOutput && ::fstatat(outputFolder, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        idOf(st) == *madeOutput) {
      ::unlinkat(outputFolder, last.c_str(), 0);
    }
    madeOutput.reset();
  }

  // Links the unnamed new file straight under the output's name, which
  // fails rather than replaces where a file has appeared there meanwhile:
  // that one is then copied into, as an existing output.
  Step linkAsOutput() {
    if (!closedWell()) return Step::kFailed;
    if (linkNewFile(outputFolder, last.c_str())) {
      closeIfOpen(newFile);
      return Step::kDone;
    }
    if (errno != EEXIST) return Step::kFailed;
    return takeAppearedOutput();
  }

  // Creates the new file in the temporary folder: TMPDIR, else /tmp; also
  // /tmp when TMPDIR takes no new file.
  bool createInTemporaryFolder(bool named, mode_t mode) {
    const char* tmp = std::getenv("TMPDIR");
    for (const char* candidate : {tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "/tmp"}) {
      int folder = ::open(candidate, kFolderHandle | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0 && createNewFile(folder, named, true, mode)) return true;
      int error = errno;
      if (folder >= 0) ::close(folder);
      errno = error;
    }
    return false;
  }

  OutputFacts factsOf(const InputFile& input) {
    OutputFacts facts;
    struct stat inputStat;
    if (::fstat(input.handle(), &inputStat) == 0) facts.inputMode = inputStat.st_mode & 07777;
    facts.unnamedFiles = capabilities::kUnnamedFiles && capabilities::procfsDescriptors();
    facts.folderKeepsNames = capabilities::appendOnlyFolder(outputFolder);
    if (existing < 0) return facts;
    facts.exists = true;
    facts.outputMode = existingStat.st_mode & 07777;
    facts.otherLinks = existingStat.st_nlink > 1;
    facts.ownerKept = canKeepOwner(existingStat);
    facts.attributes = capabilities::extendedAttributes(existing);
    std::optional<uint32_t> flags = capabilities::keptInodeFlags(existing);
    facts.inodeFlags = !flags ? Answer::kCannotTell : *flags != 0 ? Answer::kYes : Answer::kNo;
    inodeFlags = flags.value_or(0);
    return facts;
  }
};

OutputFile::OutputFile() : native_(std::make_unique<Native>(state_)) {}

OutputFile::~OutputFile() { discard(); }

FoundOutput findOutput(OutputFile::Native& s, const std::string& name, const InputFile& input,
                       std::span<const std::optional<FileId>> inputs,
                       const RoadsForcedByTests& forced) {
  s.forced = forced;
  Target target;
  followToTarget(target, name, input, inputs);
  FoundOutput found;
  switch (target.kind) {
    case Target::Kind::kRefused: found.error = {static_cast<uint32_t>(target.error)}; return found;
    case Target::Kind::kOverTheInput: found.kind = FoundOutput::Kind::kOverTheInput; return found;
    case Target::Kind::kOwnDescriptor:
      found.kind = FoundOutput::Kind::kOwnDescriptor;
      found.handle = target.fd;
      return found;
    case Target::Kind::kInPlace:
      s.inPlace = target.fd;
      found.kind = FoundOutput::Kind::kInPlace;
      found.handle = target.fd;
      return found;
    case Target::Kind::kRegular:
      s.existing = target.fd;
      s.existingStat = target.st;
      found.kind = FoundOutput::Kind::kRegular;
      found.handle = target.fd;
      found.readable = target.readable;
      break;
    case Target::Kind::kMissing: found.kind = FoundOutput::Kind::kMissing; break;
  }
  s.last = target.last;
  s.outputFolder = target.folder.release();
  return found;
}

OutputFacts outputFacts(OutputFile::Native& native, const InputFile& input) {
  return native.factsOf(input);
}

Made makeNewFile(OutputFile::Native& s, const Road& road, const OutputFacts& facts) {
  s.road = road;
  const bool beside = road.place == NewFilePlace::kBesideTheOutput;
  // A folder that may keep every name made in it gets an unnamed file only.
  const bool mayBeNamed = !(beside && facts.folderKeepsNames != Answer::kNo);
  const mode_t mode = static_cast<mode_t>(road.mode);
  if (!(beside ? s.createNewFile(s.outputFolder, road.named, mayBeNamed, mode)
               : s.createInTemporaryFolder(road.named, mode))) {
    return beside && refusesNewFiles(errno) ? Made::kFolderRefused : Made::kOtherwiseFailed;
  }
  if (s.road.commit == Commit::kRename && s.existing >= 0 &&
      !capabilities::setKeptInodeFlags(s.newFile, s.inodeFlags)) {
    s.road.commit = Commit::kCopyIn;
  }
  return Made::kMade;
}

NativeHandle newFileHandle(const OutputFile::Native& native) { return native.newFile; }

SystemError permissionDenied() { return {EACCES}; }

void setSystemError(SystemError error) { errno = static_cast<int>(error.code); }

// Every road into an existing output may end in a copy-in, chosen or fallen
// back to (a rename refused, as over a mount point; an owner, mode or inode
// flags the new file cannot take), so the lock is waited for here, where a
// signal still ends the run, whatever the road.
void waitForOtherCopyIns(OutputFile::Native& native, const std::function<void()>& notice) {
  native.lockForCopyIn(notice);
}

Commit commitOf(const OutputFile::Native& native) { return native.road.commit; }

Step renameOver(OutputFile::Native& native) { return native.renameOver(); }

Step linkAsOutput(OutputFile::Native& native) { return native.linkAsOutput(); }

bool takeOutputForCopyIn(OutputFile::Native& native) { return native.takeForCopyIn(); }

Step cloneIntoOutput(OutputFile::Native& native) {
  return native.cloneIn(native.newLength, native.oldLength);
}

bool makeRoomInOutput(OutputFile::Native& native) {
  return makeRoom(native.existing, native.newLength, native.oldLength);
}

bool copyBytesIntoOutput(OutputFile::Native& native) { return native.copyAll(); }

// The close lets the turn go with it.
bool releaseOutput(OutputFile::Native& native) { return native.closeExisting(); }

void dropNewFile(OutputFile::Native& native, bool committed) {
  if (!committed) native.removeMadeOutput();
  native.removeNewFile();
}

bool closeInPlace(OutputFile::Native& native) {
  bool closed = ::close(native.inPlace) == 0;
  native.inPlace = -1;
  return closed;
}

void discardFiles(OutputFile::Native& native, bool ending) noexcept {
  native.removeNewFile(ending);
  if (!ending) closeIfOpen(native.inPlace);
}

}  // namespace devantrel
