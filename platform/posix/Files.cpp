#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Names.h"

namespace devantrel {
namespace {

FileId idOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

SystemError lastSystemError() { return {static_cast<uint32_t>(errno)}; }

std::string describe(SystemError error) {
  if (!error) return {};
  if (error.code == kOutputReplaced.code) return kOutputReplacedWords;
  // The process keeps the "C" locale: the words are strerror's own English,
  // whatever the user's language.
  return std::strerror(static_cast<int>(error.code));
}

std::optional<FileId> fileIdOf(const std::string& name) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  return idOf(st);
}

bool isFolder(const std::string& name, SystemError& error) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) {
    error = lastSystemError();
    return false;
  }
  return S_ISDIR(st.st_mode);
}

// Large-file support (the top CMakeLists.txt) makes these 64 bits on 32-bit
// processors too: a file of any size and a folder of any kind are read.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "large-file support is missing");

std::optional<std::string> findInputFile(const std::string& name, const std::string& given,
                                         SystemError& error) {
  struct stat st;
  if (::stat(name.c_str(), &st) == 0) return name;
  size_t slash = name.rfind('/');
  std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty()) return name;
  std::string_view givenLast = given;
  if (size_t givenSlash = given.rfind('/'); givenSlash != std::string::npos) {
    givenLast.remove_prefix(givenSlash + 1);
  }
  // The name as given is among the entries the search would find, and then
  // the one it takes: found without reading the folder, which for a shelf
  // of many documents in one folder would be read once for each.
  if (equalIgnoringCase(givenLast, last) &&
      given.compare(0, given.size() - givenLast.size(), name, 0, name.size() - last.size()) == 0 &&
      ::lstat(given.c_str(), &st) == 0) {
    return given;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return name;
  std::string best;
  bool found = false, asGiven = false;
  // readdir ends the folder and fails alike, with nullptr; only errno tells
  // them apart. A lookup that has not seen every entry may have missed the
  // one that comes first, so a failure fails it.
  bool failed = false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      failed = errno != 0;
      error = lastSystemError();
      break;
    }
    std::string_view entryName(entry->d_name);
    if (!equalIgnoringCase(entryName, last) || asGiven) continue;
    // std::string compares bytes as unsigned values, which is byte order.
    asGiven = entryName == givenLast;
    if (asGiven || !found || entryName < best) {
      best = entryName;
      found = true;
    }
  }
  ::closedir(dir);
  if (failed) return std::nullopt;
  if (!found) return name;
  return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
}

bool InputFile::open(const std::string& name) {
  // Without blocking, so that a named pipe cannot hold the run at the open.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = lastSystemError();
    return false;
  }
  handle_ = fd;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error_ = lastSystemError();
    close();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error_ = {EISDIR};
    close();
    return false;
  }
  if (S_ISREG(st.st_mode)) openedSize_ = static_cast<uint64_t>(st.st_size);
  return true;
}

std::optional<FileId> InputFile::id() const {
  struct stat st;
  if (handle_ < 0 || ::fstat(handle_, &st) != 0) return std::nullopt;
  return idOf(st);
}

void InputFile::close() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
  openedSize_.reset();
}

}  // namespace devantrel
