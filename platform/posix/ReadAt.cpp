/*
 * Loops over pread with one running total that sets both the next position and the room left,
 * keeping every position within off_t.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/posix/NativeIo.h"

namespace devantrel {

// Large-file support (the top CMakeLists.txt): offsets of 2 GiB and more
// also on 32-bit processors.
static_assert(sizeof(off_t) == 8, "large-file support is missing");

std::optional<size_t> readAt(int fd, uint64_t offset, std::span<uint8_t> buffer) {
  constexpr uint64_t kMaxOffset = std::numeric_limits<off_t>::max();
  size_t total = 0;
  while (total < buffer.size()) {
    uint64_t at = offset + total;
    // Counts as the end of the file; a larger value would not fit the cast to off_t below.
    if (at >= kMaxOffset) break;
    size_t want = std::min<uint64_t>(buffer.size() - total, kMaxOffset - at);
    ssize_t got = ::pread(fd, buffer.data() + total, want, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    // Bytes copied by earlier rounds are not reported.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

}  // namespace devantrel
