// Windows only: the error a folder named where a file is wanted is told by.
#pragma once

#include <windows.h>

#include <string>

namespace devantrel {

// "An operation is not supported on a directory"
// (ERROR_DIRECTORY_NOT_SUPPORTED), which not every toolchain's headers name.
inline constexpr DWORD kErrorIsFolder = 336;

// The error to tell for `error`, met opening `wideName` as a file: Windows
// refuses a folder opened so with ERROR_ACCESS_DENIED, which is told as the
// folder it is.
inline DWORD folderOr(DWORD error, const std::wstring& wideName) {
  if (error != ERROR_ACCESS_DENIED) return error;
  DWORD attributes = GetFileAttributesW(wideName.c_str());
  bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return folder ? kErrorIsFolder : error;
}

}  // namespace devantrel
