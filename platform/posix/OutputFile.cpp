// The output's life on POSIX: the folio source goes to a new file, which
// only a complete run makes the output.
//
// The new file is unnamed where the file system allows (O_TMPFILE, linked
// under a dot name at the commit and renamed from there), so that a run
// ended by any means leaves nothing; elsewhere it has a dot name beside the
// output, removed through a handle of its folder. Neither removal needs a
// path, so a folder renamed during the run, or a working folder deeper than
// a path can name, changes nothing, and a signal handler can do it.
//
// DEVANTREL_OUTPUT_ROAD, a test hook, forces roads whatever the kernel and
// the file system would choose: a comma-separated list of "named" (no
// unnamed file), "temporary" (the new file in the temporary folder, as when
// the output's folder refuses new files) and "copy" (the commit copies in
// instead of renaming).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/statfs.h>
#endif
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "platform/OutputRoads.h"
#include "platform/OutputWatch.h"
#include "platform/posix/WriteAll.h"

namespace devantrel {

namespace {

// How a folder is held: a path-only handle where the system has one.
#ifdef O_PATH
constexpr int kFolderHandle = O_PATH;
#else
constexpr int kFolderHandle = O_RDONLY;
#endif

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

// Linux's procfs names the descriptors of processes; other systems' /dev/fd
// entries are devices, written in place as devices are.
bool onProcfs(int folder) {
#ifdef __linux__
  constexpr long kProcSuperMagic = 0x9fa0;
  struct statfs fs;
  return ::fstatfs(folder, &fs) == 0 && fs.f_type == kProcSuperMagic;
#else
  (void)folder;
  return false;
#endif
}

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

// Whether the file has extended attributes (an access-control list among
// them) that a rename over it would drop. The security label that SELinux
// gives every file is not one: the new file has its own, from its folder.
bool hasExtendedAttributes(int fd) {
#if defined(__APPLE__)
  auto list = [fd](char* names, size_t size) { return ::flistxattr(fd, names, size, 0); };
#elif __has_include(<sys/xattr.h>)
  auto list = [fd](char* names, size_t size) { return ::flistxattr(fd, names, size); };
#else
  auto list = [](char*, size_t) { return ssize_t{0}; };  // none that the system shows
#endif
  ssize_t size = list(nullptr, 0);
  if (size <= 0) return false;
  std::vector<char> names(static_cast<size_t>(size));
  size = list(names.data(), names.size());
  if (size < 0) return true;  // changed meanwhile: taken as having some
  for (size_t at = 0; at < static_cast<size_t>(size);) {
    std::string_view name(names.data() + at);
    if (name != "security.selinux") return true;
    at += name.size() + 1;
  }
  return false;
}

// A name for the new file beside the output: a dot, the output's name, a
// random suffix, within the longest name the folder takes.
std::string dotName(const std::string& last, std::mt19937_64& random) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix = ".";
  for (int i = 0; i < 8; ++i) suffix += kDigits[random() % 36];
  std::string name = "." + last;
  if (name.size() + suffix.size() > NAME_MAX) name.resize(NAME_MAX - suffix.size());
  return name + suffix;
}

std::mt19937_64 seededRandom() {
  std::random_device seed;
  return std::mt19937_64(seed() ^ (uint64_t{static_cast<uint32_t>(::getpid())} << 32));
}

bool folderRefusesNewFiles(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Copies all of `from` into `to` from its start, then cuts `to` to that
// length.
bool copyInto(int from, int to) {
  std::vector<char> buffer(256 * 1024);
  off_t at = 0;
  for (;;) {
    ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::pwrite(to, buffer.data() + done, static_cast<size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    at += got;
  }
  return ::ftruncate(to, at) == 0;
}

}  // namespace

struct OutputFile::Native {
  explicit Native(std::atomic<State>& state) : state(state) {}
  // The output's state, which a signal's discard reads: kWritingNewFile
  // once all the removal uses is in place.
  std::atomic<State>& state;

  // The folder of the output's final target and its name there.
  int outputFolder = -1;
  std::string last;
  // The existing regular output, opened for writing without truncating.
  int existing = -1;
  struct stat existingStat = {};
  bool renames = false;  // the commit renames; else it copies in

  // The new file, in `freshFolder`; `freshName` is empty while it is unnamed.
  int freshFolder = -1;
  int fresh = -1;
  FileId freshId;
  char freshName[NAME_MAX + 1] = {};

  // A device or FIFO written in place.
  int inPlace = -1;

  std::mt19937_64 random = seededRandom();

  ~Native() {
    closeIfOpen(existing);
    if (freshFolder != outputFolder) closeIfOpen(freshFolder);
    closeIfOpen(outputFolder);
    closeIfOpen(fresh);
    closeIfOpen(inPlace);
  }

  // Creates the new file in `folder`, unnamed unless `named`; false with
  // errno set when the folder refuses it.
  bool createFresh(int folder, bool named, mode_t mode) {
#ifndef O_TMPFILE
    named = true;  // unnamed files are Linux's own
#else
    if (!named) {
      int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      // Where the unnamed file cannot be linked in later, it is not taken.
      struct stat proc;
      if (fd >= 0 && ::stat("/proc/self/fd", &proc) != 0) {
        ::close(fd);
        fd = -1;
        errno = EOPNOTSUPP;
      }
      if (fd >= 0) return setFresh(folder, fd, "");
      if (folderRefusesNewFiles(errno)) return false;
      // Any other refusal is the file system's: a named file then.
    }
#endif
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = dotName(last, random);
      // No signal comes in between the named file's making and the moment a
      // signal's discard can find it.
      sigset_t all, previous;
      sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, &previous);
      int fd =
          ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
      int error = errno;
      bool made = fd >= 0 && setFresh(folder, fd, name);
      ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
      if (fd >= 0) return made;
      if (error != EEXIST) {
        errno = error;
        return false;
      }
    }
    return false;
  }

  bool setFresh(int folder, int fd, const std::string& name) {
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
      ::close(fd);
      return false;
    }
    freshId = idOf(st);
    std::memcpy(freshName, name.c_str(), name.size() + 1);
    freshFolder = folder;
    fresh = fd;
    // A signal may discard the new file from here on.
    state = State::kWritingNewFile;
    return true;
  }

  // Removes the named new file, when the dot name still designates it.
  void unlinkFresh() {
    struct stat st;
    if (freshName[0] != '\0' && ::fstatat(freshFolder, freshName, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        idOf(st) == freshId) {
      ::unlinkat(freshFolder, freshName, 0);
    }
    freshName[0] = '\0';
  }

  // Gives the unnamed new file a dot name beside the output.
  bool linkFresh() {
    char path[64];
    std::string procPath = "/proc/self/fd/" + std::to_string(fresh);
    std::memcpy(path, procPath.c_str(), procPath.size() + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = dotName(last, random);
      if (::linkat(AT_FDCWD, path, freshFolder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        std::memcpy(freshName, name.c_str(), name.size() + 1);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  bool copyIn() {
    bool copied = copyInto(fresh, existing);
    copied = ::close(existing) == 0 && copied;
    existing = -1;
    return copied;
  }

  bool commitNewFile() {
    if (renames && existing >= 0) {
      // The new file takes the output's owner, group and mode; chown before
      // chmod, as chown clears the set-id bits.
      const struct stat& old = existingStat;
      struct stat now;
      bool ok = ::fstat(fresh, &now) == 0;
      if (ok && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
        ok = ::fchown(fresh, old.st_uid, old.st_gid) == 0;
      }
      ok = ok && ::fchmod(fresh, old.st_mode & 07777) == 0;
      if (!ok) renames = false;
    }
    if (!renames) {
      bool copied = copyIn();
      closeIfOpen(fresh);
      unlinkFresh();
      return copied;
    }
    if (freshName[0] == '\0' && !linkFresh()) {
      // Where the unnamed file cannot be given a name, an existing output
      // is copied into.
      bool copied = existing >= 0 && copyIn();
      closeIfOpen(fresh);
      return copied;
    }
    bool closed = ::close(fresh) == 0;
    fresh = -1;
    if (!closed) {
      unlinkFresh();
      return false;
    }
    if (::renameat(freshFolder, freshName, outputFolder, last.c_str()) == 0) {
      freshName[0] = '\0';
      closeIfOpen(existing);
      return true;
    }
    // A file system that refuses to rename over the output: copied in.
    bool copied = false;
    if (existing >= 0) {
      fresh = ::openat(freshFolder, freshName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st;
      if (fresh >= 0 && ::fstat(fresh, &st) == 0 && idOf(st) == freshId) copied = copyIn();
      closeIfOpen(fresh);
    }
    unlinkFresh();
    return copied;
  }
};

OutputFile::OutputFile() : native_(std::make_unique<Native>(state_)) {}

OutputFile::~OutputFile() { discard(); }

OutputFile::Opening OutputFile::open(const std::string& name, const InputFile& input,
                                     std::span<const std::optional<FileId>> inputs) {
  Native& s = *native_;
  watchOutput(*this);
  OutputRoads forced = forcedOutputRoads();
  // Each refusal keeps why: the failing call's errno, or the error that
  // stands for a rule of the run's own.
  auto refuse = [this](int error = errno) {
    error_ = {static_cast<uint32_t>(error)};
    return Opening::kRefused;
  };
  auto isInput = [&](const struct stat& st) {
    for (const std::optional<FileId>& id : inputs) {
      if (id == idOf(st)) return true;
    }
    return false;
  };

  // The output's final target: links followed one by one, as the kernel
  // follows them, so that the new file is made in the target's own folder.
  SplitName parts = split(name);
  std::string folderName = parts.folder;
  s.last = parts.last;
  if (namesNoEntry(s.last)) return refuse(name.empty() ? ENOENT : EISDIR);
  Folder folder;
  folder.reset(::open(folderName.c_str(), kFolderHandle | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return refuse();
  struct stat st;
  bool exists = false;
  for (int links = 0;; ++links) {
    if (::fstatat(folder.fd, s.last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return refuse();
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (links == kMaxLinks) return refuse(ELOOP);
    // A link in this process's own descriptor folder names one of its open
    // descriptors: written through it, as it is.
    if (onProcfs(folder.fd)) {
      int n = descriptorNamed(s.last);
      struct stat fdStat;
      if (n < 0 || !isOwnDescriptorFolder(folder.fd) || n == input.handle() || n == folder.fd ||
          ::fstat(n, &fdStat) != 0) {
        return refuse(EBADF);
      }
      if (isInput(fdStat)) return Opening::kOverTheInput;
      state_ = State::kWritingOwnDescriptor;
      sink_.handle = n;
      return Opening::kOpened;
    }
    // In a sticky folder that anyone may write, a link is followed only when
    // it belongs to this user or to the folder's owner.
    struct stat folderStat;
    if (::fstat(folder.fd, &folderStat) != 0) return refuse();
    if ((folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH) &&
        st.st_uid != ::geteuid() && st.st_uid != folderStat.st_uid) {
      return refuse(EACCES);
    }
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = ::readlinkat(folder.fd, s.last.c_str(), target.data(), target.size());
    if (n < 0) return refuse();
    if (n == 0 || static_cast<size_t>(n) >= target.size()) return refuse(ENAMETOOLONG);
    parts = split(std::string_view(target.data(), static_cast<size_t>(n)));
    folderName = parts.folder;
    s.last = parts.last;
    if (namesNoEntry(s.last)) return refuse(EISDIR);
    folder.reset(::openat(folder.fd, folderName.c_str(), kFolderHandle | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return refuse();
  }
  // No other name on procfs is an output.
  if (onProcfs(folder.fd)) return refuse(EPERM);

  if (exists) {
    // Opened for writing without truncating: what may not be written (a
    // read-only mode, an immutable file, a read-only mount) is refused, and
    // the handle is the one checked and copied into. A FIFO waits here for
    // its reader; a signal that lets the run go on interrupts the wait.
    int fd;
    do {
      fd = ::openat(folder.fd, s.last.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT) {
      exists = false;
    } else if (fd < 0) {
      return refuse();
    } else if (int statted = ::fstat(fd, &st); statted != 0 || S_ISDIR(st.st_mode)) {
      int error = statted != 0 ? errno : EISDIR;
      ::close(fd);
      return refuse(error);
    } else if (isInput(st)) {
      ::close(fd);
      return Opening::kOverTheInput;
    } else if (!S_ISREG(st.st_mode)) {
      s.inPlace = fd;
      sink_.handle = fd;
      state_ = State::kWritingInPlace;
      return Opening::kOpened;
    } else {
      s.existing = fd;
      s.existingStat = st;
    }
  }

  // Never more readable than the input, from the first byte on, nor than
  // an output it replaces; the kernel applies the umask or the folder's
  // default access-control list.
  struct stat inputStat;
  mode_t mode = 0600;
  if (::fstat(input.handle(), &inputStat) == 0) {
    mode = 0666 & (inputStat.st_mode | 0600);
  }
  if (s.existing >= 0) mode &= s.existingStat.st_mode | 0600;
  s.outputFolder = folder.release();
  bool inTemporary = forced.temporary;
  bool created = false;
  if (!inTemporary) {
    created = s.createFresh(s.outputFolder, forced.named, mode);
    int error = errno;
    inTemporary = !created && folderRefusesNewFiles(error) && s.existing >= 0;
  }
  if (inTemporary && s.existing >= 0) {
    // TMPDIR, else /tmp; also /tmp when TMPDIR takes no new file.
    const char* tmp = std::getenv("TMPDIR");
    for (const char* candidate : {tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "/tmp"}) {
      int temporary = ::open(candidate, kFolderHandle | O_DIRECTORY | O_CLOEXEC);
      created = temporary >= 0 && s.createFresh(temporary, forced.named, mode);
      if (!created && temporary >= 0) ::close(temporary);
      if (created) break;
    }
  }
  if (!created) return refuse();
  // A new output can only be renamed into place.
  s.renames =
      s.existing < 0 || (!inTemporary && !forced.copy && s.existingStat.st_nlink == 1 &&
                         canKeepOwner(s.existingStat) && !hasExtendedAttributes(s.existing));
  sink_.handle = s.fresh;
  return Opening::kOpened;
}

bool OutputFile::commit() {
  return settleOutput(*this, [](OutputFile& output) { return output.commitNow(); });
}

void OutputFile::discard() {
  settleOutput(*this, [](OutputFile& output) {
    output.discardNow();
    return true;
  });
}

void discardWatched(OutputFile& output) noexcept { output.discardNow(); }

bool OutputFile::commitNow() {
  Native& s = *native_;
  State was = state_.load();
  bool committed = false;
  switch (was) {
    case State::kWritingNewFile: committed = s.commitNewFile(); break;
    case State::kWritingInPlace:
      committed = ::close(s.inPlace) == 0;
      s.inPlace = -1;
      break;
    case State::kWritingOwnDescriptor: committed = true; break;
    case State::kClosed:
    case State::kCommitted:
    case State::kDiscarded: return false;
  }
  if (!committed) error_ = lastSystemError();
  state_ = committed ? State::kCommitted : State::kDiscarded;
  return committed;
}

void OutputFile::discardNow() noexcept {
  Native& s = *native_;
  State was = state_.load();
  if (was == State::kCommitted || was == State::kDiscarded) return;
  state_ = State::kDiscarded;
  if (was == State::kWritingNewFile) {
    s.unlinkFresh();
    closeIfOpen(s.fresh);
  }
  closeIfOpen(s.inPlace);
}

bool HandleSink::write(std::span<const char> bytes) {
  bool written = writeAll(handle, bytes);
  if (!written) error = lastSystemError();
  return written;
}

}  // namespace devantrel
