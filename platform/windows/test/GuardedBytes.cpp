// Windows' guarded bytes: the readable pages and one more, reserved and
// committed at once, the last made inaccessible with VirtualProtect.
#include "tests/support/GuardedBytes.h"

#include <windows.h>

namespace devantrel::testing {

GuardedBytes::GuardedBytes(size_t size) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t readable = (size + page - 1) / page * page;
  void* mapping =
      ::VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (mapping == nullptr) return;
  mapping_ = mapping;
  mappingSize_ = readable + page;
  auto* guard = static_cast<uint8_t*>(mapping) + readable;
  DWORD previous;
  if (!::VirtualProtect(guard, page, PAGE_NOACCESS, &previous)) return;
  bytes_ = {guard - size, size};
}

GuardedBytes::~GuardedBytes() {
  if (mapping_ != nullptr) ::VirtualFree(mapping_, 0, MEM_RELEASE);
}

}  // namespace devantrel::testing
