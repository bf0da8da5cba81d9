// Loaded into a run with LD_PRELOAD: every positioned read that starts at or
// past the offset in DEVANTREL_READ_ERROR_FROM fails with EIO, as a failing
// disk would. Reads before it, and every read without the variable, go to
// the C library. With DEVANTREL_READDIR_ERROR set, reading a folder gives
// its entries and then, where the folder ends, fails with EIO instead, as a
// folder on a failing disk (or one whose offsets need 64 bits, read without
// large-file support) does.
//
// Both the 32-bit and the 64-bit offset's calls are replaced, each with the C
// library's own type: the build's large-file definitions are taken back here.
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#include <dirent.h>
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool failsAt(long long offset) {
  const char* from = std::getenv("DEVANTREL_READ_ERROR_FROM");
  return from != nullptr && offset >= std::atoll(from);
}

template <typename Offset>
ssize_t forward(const char* name, int fd, void* buffer, size_t count, Offset offset) {
  using Function = ssize_t (*)(int, void*, size_t, Offset);
  auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  return next(fd, buffer, count, offset);
}

template <typename Entry>
Entry* readEntry(const char* name, DIR* dir) {
  using Function = Entry* (*)(DIR*);
  auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  if (next == nullptr) {
    errno = ENOSYS;
    return nullptr;
  }
  // The end of the folder leaves errno as it was; a failure sets it.
  const int before = errno;
  Entry* entry = next(dir);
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
  if (failsAt(offset)) {
    errno = EIO;
    return -1;
  }
  return forward("pread", fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
  if (failsAt(offset)) {
    errno = EIO;
    return -1;
  }
  return forward("pread64", fd, buffer, count, offset);
}

}  // extern "C"
