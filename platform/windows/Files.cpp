#include "platform/Files.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "platform/windows/ReadAt.h"
#include "platform/windows/WideNames.h"
#include "platform/windows/WriteAll.h"

namespace devantrel {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE asHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// The volume serial number and the file index: what tells files apart on
// Windows, where the C runtime's st_ino is always 0. A file system that
// gives no index (0) cannot tell, and nothing is claimed.
std::optional<FileId> idOf(HANDLE file, bool* folder = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  if (folder != nullptr) *folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (index == 0) return std::nullopt;
  return FileId{info.dwVolumeSerialNumber, index};
}

}  // namespace

std::optional<FileId> fileIdOf(const std::string& name) {
  // No access asked for, so that any file, one in use too, can be looked at;
  // folders open only with backup semantics. Links are followed.
  HANDLE file = CreateFileW(fileApiName(name).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileId> id = idOf(file);
  CloseHandle(file);
  return id;
}

// Windows file systems ignore the case of names, so the name itself finds a
// "doc.pdb" for "doc.PDB".
std::string findInputFile(const std::string& name) { return name; }

bool InputFile::open(const std::string& name) {
  // Without backup semantics a folder does not open.
  HANDLE file = CreateFileW(fileApiName(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

std::optional<FileId> InputFile::id() const {
  if (handle_ == -1) return std::nullopt;
  return idOf(asHandle(handle_));
}

std::optional<size_t> InputFile::readAt(uint64_t offset, std::span<uint8_t> buffer) {
  return devantrel::readAt(asHandle(handle_), offset, buffer);
}

void InputFile::close() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  handle_ = -1;
}

bool OutputFile::create(const std::string& name) {
  // Opened, then emptied, as O_TRUNC does: CREATE_ALWAYS would refuse an
  // existing hidden file. Other programs may read it meanwhile.
  HANDLE file = CreateFileW(fileApiName(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  std::optional<FileId> id = idOf(file);
  if (GetFileType(file) != FILE_TYPE_DISK || !id) return true;
  id_ = *id;
  // The console control handler may look at the file from here on: each
  // flag is set once what it stands for is in place.
  emptiable_ = true;
  // The file's own path, links resolved, for its removal.
  std::array<wchar_t, 32768> path;
  DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n > 0 && n < path.size()) {
    resolved_ = narrow({path.data(), n});
    unlinkable_ = true;
  }
  return true;
}

bool OutputFile::write(std::span<const char> bytes) { return writeAll(asHandle(handle_), bytes); }

bool OutputFile::close() {
  if (handle_ == -1) return true;
  HANDLE file = asHandle(handle_);
  handle_ = -1;
  return CloseHandle(file) != 0;
}

// Called by the console control handler too, with the main thread held: it
// takes no memory of its own and opens the file by its full "\\?\" path.
void OutputFile::closeAndRemove() {
  // Emptied first, so that an output that cannot be removed (a folder the
  // user may not change, a second hard link, a program holding it open)
  // keeps no partial text.
  bool emptied = false;
  if (emptiable_.exchange(false) && handle_ != -1) {
    LARGE_INTEGER start = {};
    emptied = SetFilePointerEx(asHandle(handle_), start, nullptr, FILE_BEGIN) &&
              SetEndOfFile(asHandle(handle_));
  }
  close();
  if (!unlinkable_.exchange(false)) return;
  std::array<wchar_t, 32768> path;
  if (widenInto(resolved_, path) == 0) return;
  // The file is checked and removed through one handle, opened on the name
  // itself (a link put there since is not followed), so the check holds for
  // the file removed.
  DWORD access = DELETE | FILE_READ_ATTRIBUTES | (emptied ? 0 : GENERIC_WRITE);
  HANDLE file = CreateFileW(path.data(), access, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  bool folder = true;
  if (idOf(file, &folder) == id_ && !folder) {
    if (!emptied) SetEndOfFile(file);
    FILE_DISPOSITION_INFO remove = {TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
  }
  CloseHandle(file);
}

OutputFile::~OutputFile() { close(); }

}  // namespace devantrel
