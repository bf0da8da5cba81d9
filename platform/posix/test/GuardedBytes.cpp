// POSIX's guarded bytes: the readable pages and one more, mapped at once,
// the last made unreadable with mprotect.
#include "tests/support/GuardedBytes.h"

#include <sys/mman.h>
#include <unistd.h>

namespace devantrel::testing {

GuardedBytes::GuardedBytes(size_t size) {
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t readable = (size + page - 1) / page * page;
  void* mapping =
      ::mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  mappingSize_ = readable + page;
  auto* guard = static_cast<uint8_t*>(mapping) + readable;
  if (::mprotect(guard, page, PROT_NONE) != 0) return;
  bytes_ = {guard - size, size};
}

GuardedBytes::~GuardedBytes() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappingSize_);
}

}  // namespace devantrel::testing
