// The output's life on Windows: the folio source goes to a new file, which
// only a complete run makes the output.
//
// The new file is made beside the output's final target with its delete
// disposition set, so that however the run ends before the commit (a
// console control event, a fault, the process killed) the system removes it
// when its handle goes; the commit clears the disposition and renames the
// file over the output by its handle (FileRenameInfo, replacing). A rename
// by name (ReplaceFileW) is not atomic, and under wine drops attributes and
// leaves stray files.
//
// DEVANTREL_OUTPUT_ROAD, a test hook, forces roads whatever the file system
// would choose: a comma-separated list of "temporary" (the new file in the
// temporary folder, as when the output's folder refuses new files) and
// "copy" (the commit copies in instead of renaming).
#include <windows.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/OutputRoads.h"
#include "platform/OutputWatch.h"
#include "platform/windows/FileIdOfHandle.h"
#include "platform/windows/FolderError.h"
#include "platform/windows/ReadAt.h"
#include "platform/windows/WideNames.h"
#include "platform/windows/WriteAll.h"

namespace devantrel {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void closeIfOpen(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

// The full path of `name` behind the "\\?\" prefix, which takes any length.
std::wstring fullPath(const std::wstring& name) {
  if (name.starts_with(L"\\\\?\\")) return name;
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.starts_with(L"\\\\.\\")) return {};
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The path of the open file itself, links resolved, behind "\\?\".
std::wstring finalPathOf(HANDLE file) {
  std::vector<wchar_t> path(32768);
  DWORD n = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= path.size()) return {};
  return std::wstring(path.data(), n);
}

bool setDeleteOnClose(HANDLE file, bool on) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = on ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
         0;
}

// Renames the open file over `target` (a "\\?\" path), replacing what is
// there: by handle, in one step.
bool renameOver(HANDLE file, const std::wstring& target) {
  // The native form of the path, which the rename takes as it is.
  std::wstring native = L"\\??\\" + target.substr(4);
  size_t nameBytes = native.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, native.data(), nameBytes);
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Copies all of `from` into `to` from its start, then cuts `to` to that
// length.
bool copyInto(HANDLE from, HANDLE to) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(to, start, nullptr, FILE_BEGIN)) return false;
  std::vector<uint8_t> buffer(256 * 1024);
  uint64_t at = 0;
  for (;;) {
    std::optional<size_t> got = readAt(from, at, buffer);
    if (!got) return false;
    if (*got == 0) break;
    if (!writeAll(to, {reinterpret_cast<const char*>(buffer.data()), *got})) return false;
    at += *got;
  }
  return SetEndOfFile(to) != 0;
}

}  // namespace

struct OutputFile::Native {
  // The existing regular output, opened for writing, and what it was.
  HANDLE existing = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION existingInfo = {};
  std::wstring target;   // the output's final target, behind "\\?\"
  bool renames = false;  // the commit renames; else it copies in

  HANDLE fresh = INVALID_HANDLE_VALUE;    // the new file, to be deleted when closed
  std::wstring stray;                     // the new file's path, when it is not
  HANDLE inPlace = INVALID_HANDLE_VALUE;  // a device written in place

  ~Native() {
    closeIfOpen(existing);
    closeIfOpen(fresh);
    closeIfOpen(inPlace);
  }

  // Creates the new file in `folder` (ending in a backslash), its delete
  // disposition set; false with the last error set when that fails.
  bool createFresh(const std::wstring& folder, const std::wstring& last) {
    static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::mt19937_64 random(seed() ^ GetCurrentProcessId());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring name = folder + L"." + last + L".";
      for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
      HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) continue;
        return false;
      }
      if (!setDeleteOnClose(file, true)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        DeleteFileW(name.c_str());
        SetLastError(error);
        return false;
      }
      fresh = file;
      return true;
    }
    return false;
  }

  // Opens the output again for the copy in, when its name still designates
  // the file the run opened at the start.
  bool reopenExisting() {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info) ||
        info.dwVolumeSerialNumber != existingInfo.dwVolumeSerialNumber ||
        info.nFileIndexHigh != existingInfo.nFileIndexHigh ||
        info.nFileIndexLow != existingInfo.nFileIndexLow) {
      CloseHandle(file);
      return false;
    }
    existing = file;
    return true;
  }

  bool copyIn() {
    bool copied = copyInto(fresh, existing);
    copied = CloseHandle(existing) != 0 && copied;
    existing = INVALID_HANDLE_VALUE;
    closeIfOpen(fresh);  // removed, its disposition set
    return copied;
  }

  bool commitNewFile() {
    const bool hadOutput = existing != INVALID_HANDLE_VALUE;
    if (renames && hadOutput) {
      // The new file takes the output's attributes; times left as they are.
      FILE_BASIC_INFO basic = {};
      basic.FileAttributes = existingInfo.dwFileAttributes;
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      if (!SetFileInformationByHandle(fresh, FileBasicInfo, &basic, sizeof basic)) {
        renames = false;
      }
    }
    if (renames && setDeleteOnClose(fresh, false)) {
      // A rename that replaces a file is refused while the file is open,
      // this run's own handle included: it goes first, and the output is
      // opened again only if the run has to copy in after all.
      closeIfOpen(existing);
      // A program holding the output open without sharing its deletion
      // makes the rename fail for as long as it holds it: about a second.
      for (int attempt = 0; attempt < 10; ++attempt) {
        if (renameOver(fresh, target)) {
          // The output is replaced: a failing close changes nothing of that.
          closeIfOpen(fresh);
          return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
        Sleep(100);
      }
      // Where the disposition cannot be set again, the new file is removed
      // by its path once closed.
      if (!setDeleteOnClose(fresh, true)) stray = finalPathOf(fresh);
    }
    bool committed =
        hadOutput && (existing != INVALID_HANDLE_VALUE || reopenExisting()) && copyIn();
    closeIfOpen(fresh);
    if (!stray.empty()) DeleteFileW(stray.c_str());
    return committed;
  }
};

OutputFile::OutputFile() : native_(std::make_unique<Native>()) {}

OutputFile::~OutputFile() { discard(); }

OutputFile::Opening OutputFile::open(const std::string& name, const InputFile& /*input*/,
                                     std::span<const std::optional<FileId>> inputs) {
  Native& s = *native_;
  watchOutput(*this);
  OutputRoads forced = forcedOutputRoads();
  // Each refusal keeps why: the failing call's error, or the error that
  // stands for a rule of the run's own.
  auto refuse = [this](DWORD error = GetLastError()) {
    error_ = {static_cast<uint32_t>(error)};
    return Opening::kRefused;
  };
  size_t slash = name.find_last_of("/\\");
  std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") {
    return refuse(name.empty() ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  }
  std::wstring wide = fileApiName(name);
  if (wide.empty()) return refuse(ERROR_INVALID_NAME);

  // Opened for writing without truncating: what may not be written (a
  // read-only file, a folder, a file another program has locked) is
  // refused, and the handle is the one checked and copied into.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return refuse(folderOr(error, wide));
    s.target = fullPath(wide);
  } else {
    std::optional<FileId> id = fileIdOfHandle(file);
    for (const std::optional<FileId>& input : inputs) {
      if (id && input == id) {
        CloseHandle(file);
        return Opening::kOverTheInput;
      }
    }
    // The null device, the console, a pipe: written as the run goes.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      s.inPlace = file;
      sink_.handle = file;
      state_ = State::kWritingInPlace;
      return Opening::kOpened;
    }
    s.existing = file;
    if (!GetFileInformationByHandle(file, &s.existingInfo)) return refuse();
    s.target = finalPathOf(file);
  }
  size_t folderEnd = s.target.find_last_of(L'\\');
  if (folderEnd == std::wstring::npos) return refuse(ERROR_INVALID_NAME);
  std::wstring folder = s.target.substr(0, folderEnd + 1);
  std::wstring lastWide = s.target.substr(folderEnd + 1);

  bool inTemporary = forced.temporary && s.existing != INVALID_HANDLE_VALUE;
  bool created = !inTemporary && s.createFresh(folder, lastWide);
  if (!created && s.existing != INVALID_HANDLE_VALUE &&
      (inTemporary || GetLastError() == ERROR_ACCESS_DENIED)) {
    inTemporary = true;
    std::vector<wchar_t> temporary(MAX_PATH + 2);
    DWORD n = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
    if (n > 0 && n < temporary.size()) {
      std::wstring temporaryFolder = fullPath(std::wstring(temporary.data(), n));
      if (!temporaryFolder.ends_with(L'\\')) temporaryFolder += L'\\';
      created = s.createFresh(temporaryFolder, lastWide);
    }
  }
  if (!created) return refuse();
  // A new output can only be renamed into place; a second hard link would
  // be broken by a rename.
  s.renames = s.existing == INVALID_HANDLE_VALUE ||
              (!inTemporary && !forced.copy && s.existingInfo.nNumberOfLinks == 1);
  sink_.handle = s.fresh;
  state_ = State::kWritingNewFile;
  return Opening::kOpened;
}

bool OutputFile::commit() {
  return settleOutput(*this, [](OutputFile& output) { return output.commitNow(); });
}

void OutputFile::discard() {
  settleOutput(*this, [](OutputFile& output) {
    output.discardNow();
    return true;
  });
}

// Called by the console control handler, with the main thread held.
void discardWatched(OutputFile& output) noexcept { output.discardNow(); }

bool OutputFile::commitNow() {
  Native& s = *native_;
  State was = state_.load();
  bool committed = false;
  if (was == State::kWritingInPlace) {
    committed = CloseHandle(s.inPlace) != 0;
    s.inPlace = INVALID_HANDLE_VALUE;
  } else if (was == State::kWritingNewFile) {
    committed = s.commitNewFile();
  } else {
    return false;
  }
  if (!committed) error_ = lastSystemError();
  state_ = committed ? State::kCommitted : State::kDiscarded;
  return committed;
}

// Closing the new file's handle removes it, its delete disposition set.
void OutputFile::discardNow() noexcept {
  Native& s = *native_;
  State was = state_.load();
  if (was == State::kCommitted || was == State::kDiscarded) return;
  state_ = State::kDiscarded;
  closeIfOpen(s.fresh);
  closeIfOpen(s.inPlace);
}

bool HandleSink::write(std::span<const char> bytes) {
  bool written = writeAll(handle, bytes);
  if (!written) error = lastSystemError();
  return written;
}

}  // namespace devantrel
