// Loaded into a run with LD_PRELOAD, makes the system calls of the run fail
// as a failing disk or a signal would, by the variables set:
//   DEVANTREL_READ_ERROR_FROM=offset: every positioned read that starts at
//     or past `offset` fails with EIO;
//   DEVANTREL_READ_INTERRUPTED=1: every other positioned read is interrupted
//     (EINTR) before it has read anything;
//   DEVANTREL_CLOSE_ERROR=1: closing a regular file open for writing closes
//     it and then reports EIO, as a file system does that writes late;
//   DEVANTREL_CLOSE_ERROR=device: the same for a character device;
//   DEVANTREL_READDIR_ERROR=1: reading a folder gives its entries and then,
//     where the folder ends, fails with EIO instead, as a folder on a failing
//     disk does (or one whose offsets need 64 bits, read without large-file
//     support).
// Without the variables every call goes to the C library.
//
// Both the 32-bit and the 64-bit offset's calls are replaced, each with the
// C library's own types: the build's large-file definitions are taken back.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace {

bool failsAt(long long offset) {
  const char* from = std::getenv("DEVANTREL_READ_ERROR_FROM");
  return from != nullptr && offset >= std::atoll(from);
}

// Every other call while DEVANTREL_READ_INTERRUPTED is set, the first one
// included.
bool interruptedNow() {
  static bool interruptNext = true;
  if (std::getenv("DEVANTREL_READ_INTERRUPTED") == nullptr) return false;
  interruptNext = !interruptNext;
  return !interruptNext;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

template <typename Offset>
ssize_t positionedRead(const char* name, int fd, void* buffer, size_t count, Offset offset) {
  if (failsAt(offset)) {
    errno = EIO;
    return -1;
  }
  if (interruptedNow()) {
    errno = EINTR;
    return -1;
  }
  auto read = next<ssize_t (*)(int, void*, size_t, Offset)>(name);
  if (read == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return read(fd, buffer, count, offset);
}

template <typename Entry>
Entry* readEntry(const char* name, DIR* dir) {
  auto read = next<Entry* (*)(DIR*)>(name);
  if (read == nullptr) {
    errno = ENOSYS;
    return nullptr;
  }
  // The end of the folder leaves errno as it was; a failure sets it.
  const int before = errno;
  Entry* entry = read(dir);
  if (entry == nullptr && errno == before && std::getenv("DEVANTREL_READDIR_ERROR") != nullptr) {
    errno = EIO;
  }
  return entry;
}

}  // namespace

extern "C" {

dirent* readdir(DIR* dir) { return readEntry<dirent>("readdir", dir); }

dirent64* readdir64(DIR* dir) { return readEntry<dirent64>("readdir64", dir); }

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return positionedRead("pread", fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  return positionedRead("pread64", fd, buffer, count, offset);
}

int close(int fd) {
  struct stat st;
  const char* fault = std::getenv("DEVANTREL_CLOSE_ERROR");
  const bool device = fault != nullptr && std::string_view(fault) == "device";
  bool fails = fault != nullptr && fstat(fd, &st) == 0 &&
               (device ? S_ISCHR(st.st_mode) : S_ISREG(st.st_mode)) &&
               (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  auto realClose = next<int (*)(int)>("close");
  if (realClose == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  int result = realClose(fd);
  if (result != 0 || !fails) return result;
  errno = EIO;
  return -1;
}

}  // extern "C"
