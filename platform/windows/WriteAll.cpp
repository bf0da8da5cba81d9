/*
 * Hands a block to WriteFile piece by piece until none is left.
 */
#include <windows.h>

#include <algorithm>

#include "platform/windows/NativeIo.h"

namespace devantrel {

bool writeAll(void* handle, std::span<const char> bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left != 0) {
    DWORD n = 0;
    // Capped at 1 GiB because a DWORD would truncate larger sizes.
    DWORD want = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    // A success with zero bytes would loop forever.
    if (!WriteFile(handle, p, want, &n, nullptr) || n == 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace devantrel
