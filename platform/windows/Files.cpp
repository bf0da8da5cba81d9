#include "platform/Files.h"

#include <windows.h>

#include "platform/windows/FileIdOfHandle.h"
#include "platform/windows/ReadAt.h"
#include "platform/windows/WideNames.h"

namespace devantrel {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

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

// Windows file systems ignore the case of names, so the name itself finds a
// "doc.pdb" for "doc.PDB".
std::optional<std::string> findInputFile(const std::string& name, const std::string& /*given*/) {
  return name;
}

bool InputFile::open(const std::string& name) {
  // Without backup semantics a folder does not open.
  HANDLE file = CreateFileW(fileApiName(name).c_str(), GENERIC_READ, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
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

std::optional<size_t> InputFile::readAt(uint64_t offset, std::span<uint8_t> buffer) {
  std::optional<size_t> got = devantrel::readAt(handle_, offset, buffer);
  if (got && *got < buffer.size() && openedSize_ && offset + *got < *openedSize_) {
    return std::nullopt;
  }
  return got;
}

void InputFile::close() {
  if (handle_ != kNoHandle) CloseHandle(handle_);
  handle_ = kNoHandle;
  openedSize_.reset();
}

}  // namespace devantrel
