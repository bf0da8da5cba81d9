// The inode flags of a file (append-only, immutable, no copy-on-write...),
// read and set as the tests set up their cases.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

namespace devantrel::testing {

// The inode flags of `path` (FS_IOC_GETFLAGS), or -1 where it has none, with
// errno telling why.
inline int inodeFlagsOf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int flags = -1;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  if (fd >= 0) ::close(fd);
  return flags;
}

// Sets the inode flags of `path` to `flags`; false, errno set, where they
// could not be set.
inline bool setInodeFlags(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  bool set = fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return set;
}

}  // namespace devantrel::testing
