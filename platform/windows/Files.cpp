#include "platform/Files.h"

#include <windows.h>

#include <string_view>

#include "platform/windows/FileIdOfHandle.h"
#include "platform/windows/FolderError.h"
#include "platform/windows/WideNames.h"

namespace devantrel {
namespace {

// The errors that file roads meet, in the words POSIX systems give them, so
// that a road writes the same reason on every platform.
struct ErrorWords {
  DWORD code;
  std::string_view words;
};
// clang-format off
constexpr ErrorWords kErrorWords[] = {
    {ERROR_FILE_NOT_FOUND,       "No such file or directory"},
    {ERROR_PATH_NOT_FOUND,       "No such file or directory"},
    {ERROR_INVALID_DRIVE,        "No such file or directory"},
    {ERROR_BAD_NETPATH,          "No such file or directory"},
    {ERROR_BAD_NET_NAME,         "No such file or directory"},
    {ERROR_ACCESS_DENIED,        "Permission denied"},
    {ERROR_SHARING_VIOLATION,    "Permission denied"},
    {ERROR_LOCK_VIOLATION,       "Permission denied"},
    {kErrorIsFolder,             "Is a directory"},
    {ERROR_DIRECTORY,            "Not a directory"},
    {ERROR_DISK_FULL,            "No space left on device"},
    {ERROR_HANDLE_DISK_FULL,     "No space left on device"},
    {ERROR_WRITE_PROTECT,        "Read-only file system"},
    {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
    {ERROR_INVALID_NAME,         "Invalid argument"},
    {ERROR_BAD_PATHNAME,         "Invalid argument"},
    {ERROR_CANT_RESOLVE_FILENAME, "Too many levels of symbolic links"},
    {ERROR_NOT_READY,            "No such device"},
    {ERROR_CRC,                  "Input/output error"},
    {ERROR_READ_FAULT,           "Input/output error"},
    {ERROR_WRITE_FAULT,          "Input/output error"},
    {ERROR_GEN_FAILURE,          "Input/output error"},
    {ERROR_NOT_ENOUGH_MEMORY,    "Cannot allocate memory"},
    {ERROR_OUTOFMEMORY,          "Cannot allocate memory"},
};
// clang-format on

}  // namespace

SystemError lastSystemError() { return {static_cast<uint32_t>(GetLastError())}; }

std::string describe(SystemError error) {
  if (!error) return {};
  if (error.code == kOutputReplaced.code) return kOutputReplacedWords;
  for (const ErrorWords& known : kErrorWords) {
    if (known.code == error.code) return std::string(known.words);
  }
  // Any other error in the system's own message, without its line end and
  // final full stop.
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error.code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text = length != 0 ? narrow(std::wstring_view(message, length)) : std::string();
  if (message != nullptr) LocalFree(message);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(error.code);
  return text;
}

std::optional<FileId> fileIdOfHandle(void* file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (index == 0) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, index};
}

std::optional<FileId> fileIdOf(const std::string& name) {
  // No access asked for, so that any file, one in use too, can be looked at;
  // folders open only with backup semantics. Links are followed.
  HANDLE file = CreateFileW(fileApiName(name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileId> id = fileIdOfHandle(file);
  CloseHandle(file);
  return id;
}

bool isFolder(const std::string& name, SystemError& error) {
  const DWORD attributes = GetFileAttributesW(fileApiName(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = lastSystemError();
    return false;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Windows file systems ignore the case of names, so the name itself finds a
// "doc.pdb" for "doc.PDB".
std::optional<std::string> findInputFile(const std::string& name, const std::string& /*given*/,
                                         SystemError& /*error*/) {
  return name;
}

bool InputFile::open(const std::string& name) {
  // Without backup semantics a folder does not open.
  HANDLE file = CreateFileW(fileApiName(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = {folderOr(GetLastError(), fileApiName(name))};
    return false;
  }
  handle_ = file;
  LARGE_INTEGER size;
  if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size)) {
    openedSize_ = static_cast<uint64_t>(size.QuadPart);
  }
  return true;
}

std::optional<FileId> InputFile::id() const {
  if (handle_ == kNoHandle) return std::nullopt;
  return fileIdOfHandle(handle_);
}

void InputFile::close() {
  if (handle_ != kNoHandle) CloseHandle(handle_);
  handle_ = kNoHandle;
  openedSize_.reset();
}

}  // namespace devantrel
