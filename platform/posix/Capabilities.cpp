#include "platform/posix/Capabilities.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if __has_include(<sys/xattr.h>)
#include <sys/xattr.h>
#endif
#if __has_include(<linux/fs.h>)
#include <linux/fs.h>
#endif
#ifdef __linux__
#include <sys/statfs.h>
#endif

#include <cerrno>
#include <string_view>
#include <vector>

namespace devantrel::capabilities {

#ifdef O_PATH
const int kFolderHandle = O_PATH;
#else
const int kFolderHandle = O_RDONLY;
#endif

#ifdef O_TMPFILE
const bool kUnnamedFiles = true;
int openUnnamedFile(int folder, unsigned mode) {
  return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, static_cast<mode_t>(mode));
}
#else
const bool kUnnamedFiles = false;
int openUnnamedFile(int, unsigned) {
  errno = EOPNOTSUPP;
  return -1;
}
#endif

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

bool reserveRoom(int fd, int64_t length) {
#ifdef FALLOC_FL_KEEP_SIZE
  int reserved;
  do {
    reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (reserved != 0 && errno == EINTR);
  return reserved == 0;
#else
  (void)fd;
  (void)length;
  errno = EOPNOTSUPP;
  return false;
#endif
}

bool procfsDescriptors() {
  struct stat st;
  return ::stat("/proc/self/fd", &st) == 0;
}

Answer extendedAttributes(int fd) {
#if defined(__APPLE__)
  auto list = [fd](char* names, size_t size) { return ::flistxattr(fd, names, size, 0); };
#elif __has_include(<sys/xattr.h>)
  auto list = [fd](char* names, size_t size) { return ::flistxattr(fd, names, size); };
#else
  (void)fd;
  return Answer::kCannotTell;
#endif
#if defined(__APPLE__) || __has_include(<sys/xattr.h>)
  ssize_t size = list(nullptr, 0);
  if (size < 0) return errno == ENOTSUP ? Answer::kNo : Answer::kCannotTell;
  if (size == 0) return Answer::kNo;
  std::vector<char> names(static_cast<size_t>(size));
  size = list(names.data(), names.size());
  if (size < 0) return Answer::kCannotTell;  // changed meanwhile
  for (size_t at = 0; at < static_cast<size_t>(size);) {
    std::string_view name(names.data() + at);
    if (name != "security.selinux") return Answer::kYes;
    at += name.size() + 1;
  }
  return Answer::kNo;
#endif
}

Answer copiesOnWrite(int fd) {
#ifdef __linux__
  constexpr long kBtrfs = 0x9123683E, kBcachefs = 0xca451a4e, kZfs = 0x2fc12fc1;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return Answer::kCannotTell;
  const long type = static_cast<long>(fs.f_type);
  return type == kBtrfs || type == kBcachefs || type == kZfs ? Answer::kYes : Answer::kNo;
#else
  (void)fd;
  return Answer::kCannotTell;
#endif
}

bool cloneFile(int to, int from) {
#ifdef FICLONE
  return ::ioctl(to, FICLONE, from) == 0;
#else
  (void)to;
  (void)from;
  errno = EOPNOTSUPP;
  return false;
#endif
}

#ifdef FS_IOC_GETFLAGS
namespace {
// Every flag the owner may set on a regular file: the legacy set, and those
// that came after it (no copy-on-write and no compression on btrfs, data
// journalling on ext4, direct access), immutable and append-only aside.
constexpr uint32_t kKeptFlags =
    (FS_FL_USER_MODIFIABLE | FS_NOCOMP_FL | FS_JOURNAL_DATA_FL | FS_NOCOW_FL | FS_DAX_FL) &
    ~(FS_IMMUTABLE_FL | FS_APPEND_FL);

// A file system without inode flags answers one of these.
bool hasNoFlags(int error) { return error == ENOTTY || error == ENOTSUP || error == EINVAL; }
// A question refused for want of access.
bool lacksAccess(int error) { return error == EACCES || error == EPERM; }

// Whether the file uses direct access, which some file systems tell only
// in the extended flags (FS_IOC_FSGETXATTR).
bool directAccess(int fd) {
  struct fsxattr attributes = {};
  return ::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0 &&
         (attributes.fsx_xflags & FS_XFLAG_DAX) != 0;
}

// Puts direct access on the file or takes it off, through the extended
// flags, which every file system with it takes.
bool setDirectAccess(int fd, bool on) {
  struct fsxattr attributes = {};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) != 0) return !on;
  const bool now = (attributes.fsx_xflags & FS_XFLAG_DAX) != 0;
  if (now == on) return true;
  attributes.fsx_xflags =
      on ? attributes.fsx_xflags | FS_XFLAG_DAX : attributes.fsx_xflags & ~uint32_t{FS_XFLAG_DAX};
  return ::ioctl(fd, FS_IOC_FSSETXATTR, &attributes) == 0;
}
}  // namespace

std::optional<uint32_t> keptInodeFlags(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    if (hasNoFlags(errno)) return directAccess(fd) ? FS_DAX_FL : 0;
    return std::nullopt;
  }
  uint32_t kept = static_cast<uint32_t>(flags) & kKeptFlags;
  if (directAccess(fd)) kept |= FS_DAX_FL;
  return kept;
}

bool setKeptInodeFlags(int fd, uint32_t flags) {
  int now = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) {
    return (flags & ~uint32_t{FS_DAX_FL}) == 0 && hasNoFlags(errno) &&
           setDirectAccess(fd, (flags & FS_DAX_FL) != 0);
  }
  // Direct access goes through the extended flags alone.
  const uint32_t plain = kKeptFlags & ~uint32_t{FS_DAX_FL};
  int wanted = static_cast<int>((static_cast<uint32_t>(now) & ~plain) | (flags & plain));
  if (wanted != now && ::ioctl(fd, FS_IOC_SETFLAGS, &wanted) != 0) return false;
  if (!setDirectAccess(fd, (flags & FS_DAX_FL) != 0)) return false;
  // A file system may take the call and drop a flag it does not keep.
  return keptInodeFlags(fd) == flags;
}

Answer appendOnlyFolder(int folder) {
  // The flags are read through a handle that can be read; a path-only one
  // cannot. A folder that lets this user write and search but not read (a
  // drop box) cannot be asked: lacking access, it is taken for append-only,
  // the safe road; a file system that has no flags answers so.
  int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return lacksAccess(errno) ? Answer::kYes : Answer::kCannotTell;
  int flags = 0;
  int got = ::ioctl(readable, FS_IOC_GETFLAGS, &flags);
  int error = errno;
  ::close(readable);
  if (got == 0) return (flags & FS_APPEND_FL) ? Answer::kYes : Answer::kNo;
  if (hasNoFlags(error)) return Answer::kNo;
  return lacksAccess(error) ? Answer::kYes : Answer::kCannotTell;
}
#else
std::optional<uint32_t> keptInodeFlags(int) { return std::nullopt; }
bool setKeptInodeFlags(int, uint32_t flags) { return flags == 0; }
// The BSDs and macOS tell a file's flags in its status.
Answer appendOnlyFolder(int folder) {
#if defined(UF_APPEND) && defined(SF_APPEND)
  struct stat st;
  if (::fstat(folder, &st) != 0) return Answer::kCannotTell;
  return (st.st_flags & (UF_APPEND | SF_APPEND)) ? Answer::kYes : Answer::kNo;
#else
  (void)folder;
  return Answer::kNo;  // no system flags, no append-only folders
#endif
}
#endif

}  // namespace devantrel::capabilities
