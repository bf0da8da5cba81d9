// Windows only: what tells files apart, read through a handle.
#pragma once

#include <optional>

#include "platform/Files.h"

namespace devantrel {

// The volume serial number and the file index of the open file `handle` (a
// HANDLE): what tells files apart on Windows, where the C runtime's st_ino
// is always 0. A file system that gives no index (0) cannot tell, and
// nothing is claimed.
std::optional<FileId> fileIdOfHandle(NativeHandle handle);

}  // namespace devantrel
