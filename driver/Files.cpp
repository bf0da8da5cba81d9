/*
 * Finds the input under a name whose case may differ, and wraps the POSIX calls that open, write,
 * close and remove files. Both file classes own one descriptor, -1 when there is none, which their
 * destructors close. Creating an output records its device and inode; removal compares them with
 * what the name leads to by then, so another file put in its place is kept.
 */
#include "driver/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace devantrel {
namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool endsWithIgnoringCase(const std::string& name, const char (&ending)[5]) {
  return name.size() > 4 && equalIgnoringCase(std::string_view(name).substr(name.size() - 4),
                                               std::string_view(ending, 4));
}

std::string findInputFile(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return name;
  size_t slash = name.rfind('/');
  // The slash stays on the folder, so "/doc.pdb" searches "/" and not an empty name.
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty()) return name;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string best;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view entryName(entry->d_name);
    // std::string compares bytes as unsigned values, which is byte order.
    if (equalIgnoringCase(entryName, last) && (!found || entryName < best)) {
      // Copied, because the next readdir may overwrite the entry that the view points into.
      best = entryName;
      found = true;
    }
  }
  ::closedir(dir);
  if (!found) return name;
  return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // stat follows symbolic links, so a link and its target count as one file. Inode numbers are
  // unique only within a device, hence both are compared.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool OutputFile::create(const std::string& name) {
  // O_TRUNC empties an existing file right here, so a check against the input has to come before
  // this call.
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) == 0) {
    regular_ = S_ISREG(st.st_mode);
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  return true;
}

bool writeAll(int fd, std::span<const char> bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left != 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure, since repeating it could loop forever.
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::write(std::span<const char> bytes) { return writeAll(fd_, bytes); }

bool OutputFile::close() {
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  // Forgotten even when closing failed, so that a later close cannot hit a descriptor number since
  // given to another file.
  fd_ = -1;
  return result == 0;
}

void OutputFile::closeAndRemove(const std::string& name) {
  close();
  if (!regular_) return;
  // Through a symbolic link the file written is the link's target.
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return;
  struct stat st;
  if (::lstat(resolved, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ &&
      st.st_ino == inode_) {
    ::unlink(resolved);
  }
  std::free(resolved);
}

OutputFile::~OutputFile() { close(); }

bool InputFile::open(const std::string& name) {
  // Without blocking, so that a named pipe cannot hold the run at the open.
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  struct stat st;
  // A folder can be opened for reading, so it is turned away only here.
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    close();
    return false;
  }
  return true;
}

void InputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace devantrel
