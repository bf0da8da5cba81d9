#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/windows/NativeIo.h"

namespace devantrel {

std::optional<size_t> readAt(void* file, uint64_t offset, std::span<uint8_t> buffer) {
  size_t total = 0;
  while (total < buffer.size()) {
    uint64_t at = offset + total;
    if (at >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) break;
    // The position of the read rides in the OVERLAPPED structure, so that no
    // shared file position plays a part, as with pread.
    OVERLAPPED position = {};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD want = static_cast<DWORD>(std::min<size_t>(buffer.size() - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, buffer.data() + total, want, &got, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace devantrel
