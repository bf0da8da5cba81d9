#include "platform/System.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace devantrel {

unsigned usableProcessors() {
#ifdef CPU_COUNT_S
  // A set large enough for the machine's processors, grown while the system
  // says it is too small (more than 1024 processors).
  for (size_t count = 1024; count <= 1u << 20; count *= 2) {
    cpu_set_t* set = CPU_ALLOC(count);
    if (set == nullptr) break;
    size_t size = CPU_ALLOC_SIZE(count);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      int usable = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      if (usable > 0) return static_cast<unsigned>(usable);
      break;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
#endif
  unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

std::string_view folderSeparators() { return "/"; }

bool namesCountUtf16Units() { return false; }

char folderSeparator() { return '/'; }

bool devicesHaveNames() { return false; }

}  // namespace devantrel
