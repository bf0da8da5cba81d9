// What a run of many documents asks of the system: how many processors the
// process may use, and which characters end a folder in a name. One
// implementation per platform (platform/<platform>/System.cpp).
#pragma once

#include <string_view>

namespace devantrel {

// The processors this process may run on: its affinity mask, not the
// machine's count, so that a run confined to some of them (taskset, a
// container's CPU set) starts no more threads than it can use. At least 1.
unsigned usableProcessors();

// The characters after which a name's last component starts: '/' on POSIX;
// '\\', '/' and a drive's ':' on Windows.
std::string_view folderSeparators();

// Whether the file system counts a name's length in UTF-16 units (Windows)
// rather than in bytes of UTF-8.
bool namesCountUtf16Units();

// The separator put between a folder and a name in it.
char folderSeparator();

// Whether the system opens a device for a name whose last component has a
// device's stem (CON, AUX, COM1...), whatever its folder (Windows).
bool devicesHaveNames();

}  // namespace devantrel
