// Loaded into a run with LD_PRELOAD: every positioned read that starts at or
// past the offset in DEVANTREL_READ_ERROR_FROM fails with EIO, as a failing
// disk would. Reads before it, and every read without the variable, go to
// the C library.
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

}  // namespace

extern "C" {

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
