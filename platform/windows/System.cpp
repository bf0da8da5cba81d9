#include "platform/System.h"

#include <windows.h>

#include <bit>
#include <thread>

namespace devantrel {

unsigned usableProcessors() {
  // The process's affinity mask in its processor group; a process that
  // spans several groups (a mask of 0 then) may use every active processor.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (active > 0) return active;
  unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

std::string_view folderSeparators() { return "\\/:"; }

bool namesCountUtf16Units() { return true; }

char folderSeparator() { return '\\'; }

bool devicesHaveNames() { return true; }

}  // namespace devantrel
