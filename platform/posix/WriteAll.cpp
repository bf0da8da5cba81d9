#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/NativeIo.h"

namespace devantrel {

bool writeAll(int fd, std::span<const char> bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left != 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A descriptor made non-blocking by whoever shares it stays so: the
    // write waits until it can go on.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready = {fd, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace devantrel
