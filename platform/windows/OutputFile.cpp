// The output's life on Windows: the folio source goes to a new file, which
// only a complete run makes the output.
//
// The new file is made beside the output's final target with its delete
// disposition set, so that however the run ends before the commit (a
// console control event, a fault, the process killed) the system removes it
// when its handle goes; the commit clears the disposition and renames the
// file over the output by its handle (FileRenameInfo, replacing). A rename
// by name (ReplaceFileW) is not atomic, and under wine drops attributes and
// leaves stray files. A program holding the output for a moment without
// sharing its deletion is waited for, about a second, before the run copies
// in instead.
//
// The copy in is the one fallback of the commit (a second hard link, the new
// file in the temporary folder, which this user alone may open, a rename
// that stays refused). The output is
// opened again by its name and must be the file the run opened, still
// bearing a name; it is locked whole (LockFileEx) from before its first byte
// is written until it is cut to the new length, so that two copy-ins take
// turns; and room for the whole new text is made sure of first, so that a
// disk too full for it leaves the output as it was.
//
// The road (beside the output or in the temporary folder, renamed over or
// copied in) is chooseRoad's (platform/OutputRoads.h), as on every
// platform; of the test hook's roads Windows takes "temporary", "copy" and
// "stop-when-copying", and none of its signal moments.
#include "platform/OutputFile.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/OutputRoads.h"
#include "platform/OutputSteps.h"
#include "platform/OutputWatch.h"
#include "platform/windows/FileIdOfHandle.h"
#include "platform/windows/FolderError.h"
#include "platform/windows/NativeIo.h"
#include "platform/windows/WideNames.h"

namespace devantrel {

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which MinGW-w64's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

// The byte whose lock is a run's turn to write into an output: far past any
// end a file can have, so that no other program locks it.
constexpr uint64_t kTurnByte = 0x7FFFFFFFFFFFFFFE;

OVERLAPPED turnByte() {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kTurnByte & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(kTurnByte >> 32);
  return at;
}

void closeIfOpen(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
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

// Security for a new file that this user alone may open: a descriptor whose
// access list allows everything to the user the process runs as, and
// nothing to anyone else, inherited from no folder. For the new file in the
// temporary folder, which is shared on some machines and from which the
// file is only ever copied in. Empty where the user cannot be found out.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    bool known = size != 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!known) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return;
    }
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    made_ = true;
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return made_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;  // TOKEN_USER, which holds the SID
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
  bool made_ = false;
};

// Makes sure that `file`, on the volume of `folder` (a "\\?\" path ending
// in a backslash), has room for `length` bytes before any is written: its
// allocation grown to that length where the file system takes it, or else
// the free space this user may take there checked against the growth. A
// file as long already needs no more. False when there is no room.
bool reserveRoom(HANDLE file, const std::wstring& folder, uint64_t length) {
  FILE_STANDARD_INFO standard = {};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  if (length <= size) return true;
  // Only ever larger than the end of the file: an allocation below it would
  // cut the file.
  FILE_ALLOCATION_INFO allocation = {};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) {
    return true;
  }
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded: return false;
    default: break;  // the file system cannot reserve: its free space tells
  }
  ULARGE_INTEGER available = {};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
  if (available.QuadPart >= length - size) return true;
  SetLastError(ERROR_DISK_FULL);
  return false;
}

// Whether `file` is the file `original` describes and still bears a name:
// neither deleted nor waiting to be. When it is not, the last error is
// ERROR_FILE_NOT_FOUND (the output is not there), or kOutputReplaced where
// its name, opened again, led to another file: renamed over.
bool isStillNamed(HANDLE file, const BY_HANDLE_FILE_INFORMATION& original) {
  BY_HANDLE_FILE_INFORMATION info = {};
  FILE_STANDARD_INFO standard = {};
  if (!GetFileInformationByHandle(file, &info) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  const bool same = info.dwVolumeSerialNumber == original.dwVolumeSerialNumber &&
                    info.nFileIndexHigh == original.nFileIndexHigh &&
                    info.nFileIndexLow == original.nFileIndexLow;
  if (same && !standard.DeletePending && standard.NumberOfLinks > 0) return true;
  SetLastError(same || standard.DeletePending ? ERROR_FILE_NOT_FOUND : kOutputReplaced.code);
  return false;
}

// Copies all of `from` into `to` from its start, then cuts `to` to that
// length. With `pause`, the test hook's, it waits two seconds once the
// first block is written, so that a test reaches that moment.
bool copyInto(HANDLE from, HANDLE to, bool pause) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(to, start, nullptr, FILE_BEGIN)) return false;
  std::vector<uint8_t> buffer(256 * 1024);
  uint64_t at = 0;
  for (;;) {
    std::optional<size_t> got = readAt(from, at, buffer);
    if (!got) return false;
    if (*got == 0) break;
    if (!writeAll(to, {reinterpret_cast<const char*>(buffer.data()), *got})) return false;
    if (at == 0 && pause) Sleep(2000);
    at += *got;
  }
  return SetEndOfFile(to) != 0;
}

}  // namespace

struct OutputFile::Native {
  // The existing regular output, opened for writing, and what it was.
  bool hadOutput = false;
  HANDLE existing = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION existingInfo = {};
  std::wstring target;              // the output's final target, behind "\\?\"
  std::wstring folder;              // the folder of the target, ending in a backslash
  std::wstring last;                // the target's name in it
  RoadsForcedByTests forced;        // the test hook's roads
  Commit commit = Commit::kCopyIn;  // how the new file becomes the output
  bool stopWhenCopying = false;     // the test hook's

  HANDLE newFile = INVALID_HANDLE_VALUE;  // the new file, to be deleted when closed
  std::wstring stray;                     // the new file's path, when it is not
  HANDLE inPlace = INVALID_HANDLE_VALUE;  // a device written in place

  // The output opened again and locked for the copy in, or why it could
  // not be.
  HANDLE copyTarget = INVALID_HANDLE_VALUE;
  DWORD lockError = ERROR_SUCCESS;
  uint64_t newLength = 0;  // of the new text, for the copy in

  ~Native() {
    closeIfOpen(existing);
    closeIfOpen(newFile);
    closeIfOpen(inPlace);
    closeIfOpen(copyTarget);
  }

  // Creates the new file in `where` (ending in a backslash), its delete
  // disposition set, with `security` (nullptr: the folder's); false with the
  // last error set when that fails.
  bool createNewFile(const std::wstring& where, const std::wstring& last,
                     SECURITY_ATTRIBUTES* security = nullptr) {
    static constexpr wchar_t kDigits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    // This thread's engine, seeded once from the system's randomness.
    thread_local std::mt19937_64 random = [] {
      std::random_device seed;
      std::seed_seq words{seed(), seed(), seed(), seed()};
      return std::mt19937_64(words);
    }();
    // The output's name cut short where its dot name would pass the longest
    // name a folder takes (255 units), between characters: never between
    // the two halves of a surrogate pair.
    constexpr size_t kLongestName = 255, kDotAndSuffix = 10;
    std::wstring stem = last;
    if (stem.size() + kDotAndSuffix > kLongestName) {
      size_t cut = kLongestName - kDotAndSuffix;
      if (stem[cut - 1] >= 0xD800 && stem[cut - 1] <= 0xDBFF) --cut;
      stem.resize(cut);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring name = where + L"." + stem + L".";
      for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
      // No ending holds this thread between the file's making and the
      // moment its discard can find it.
      OutputStepUnderWay underWay;
      HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, security, CREATE_NEW,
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
      newFile = file;
      return true;
    }
    return false;
  }

  // Opens the output again by its name for the copy in, the handle held
  // since the start closed first, so that an output deleted meanwhile is
  // gone by then; then waits until no other run writes into it, and holds
  // every other off until this copy in is done: a lock that only runs take,
  // on one byte far past any end of a file (kTurnByte), so that no other
  // program's lock on the file, or its ranges, holds a run up. After a
  // second of waiting, `notice` is called, once. Called before the watch
  // is held where the road copies in, so that a console control event can
  // still end the run while it waits; once done, does nothing.
  void lockForCopyIn(const std::function<void()>& notice) {
    if (copyTarget != INVALID_HANDLE_VALUE || lockError != ERROR_SUCCESS) return;
    closeIfOpen(existing);
    copyTarget = CreateFileW(target.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, kShareAll,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (copyTarget == INVALID_HANDLE_VALUE) {
      lockError = GetLastError();
      return;
    }
    for (int tries = 0; tries < 100; ++tries) {
      OVERLAPPED turn = turnByte();
      if (LockFileEx(copyTarget, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &turn)) {
        return;
      }
      // Where the file system keeps no locks, the copy in goes on without
      // one: there is nothing to wait for.
      if (GetLastError() != ERROR_LOCK_VIOLATION) return;
      Sleep(10);
    }
    if (notice) notice();
    OVERLAPPED turn = turnByte();
    if (!LockFileEx(copyTarget, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
      lockError = GetLastError();
      closeIfOpen(copyTarget);
    }
  }

  // Takes the output for the copy in, opened again and its turn held: it
  // must still be the file the run opened, bearing a name; the length of
  // the new text. The last error tells why it cannot be.
  bool takeForCopyIn() {
    lockForCopyIn({});
    if (copyTarget == INVALID_HANDLE_VALUE) {
      SetLastError(lockError);
      return false;
    }
    LARGE_INTEGER length = {};
    if (!isStillNamed(copyTarget, existingInfo) || !GetFileSizeEx(newFile, &length)) return false;
    newLength = static_cast<uint64_t>(length.QuadPart);
    return true;
  }

  // Lets the output go: its turn and its handle; false where the close
  // fails, a copy in then in doubt.
  bool release() {
    if (copyTarget == INVALID_HANDLE_VALUE) return true;
    OVERLAPPED turn = turnByte();
    UnlockFileEx(copyTarget, 0, 1, 0, &turn);
    const bool closed = CloseHandle(copyTarget) != 0;
    copyTarget = INVALID_HANDLE_VALUE;
    return closed;
  }

  // Renames the new file over the output, waiting about a second for a
  // program that holds the output open without sharing its deletion.
  bool renameOverWaiting() {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (renameOver(newFile, target)) return true;
      DWORD error = GetLastError();
      if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return false;
      Sleep(100);
    }
    return false;
  }

  // Renames the new file over the output, with the output's attributes;
  // times left as they are. Where an existing output cannot be renamed
  // over, it is copied into.
  Step renameOverTheOutput() {
    const Step otherwise = hadOutput ? Step::kCopyIn : Step::kFailed;
    if (hadOutput) {
      FILE_BASIC_INFO basic = {};
      basic.FileAttributes = existingInfo.dwFileAttributes;
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      if (!SetFileInformationByHandle(newFile, FileBasicInfo, &basic, sizeof basic)) {
        return Step::kCopyIn;
      }
    }
    if (!setDeleteOnClose(newFile, false)) return otherwise;
    // A rename that replaces a file is refused while the file is open,
    // this run's own handle included: it goes first, and the output is
    // opened again only if the run has to copy in after all.
    closeIfOpen(existing);
    if (renameOverWaiting()) {
      // The output is replaced: a failing close changes nothing of that.
      closeIfOpen(newFile);
      return Step::kDone;
    }
    const DWORD error = GetLastError();
    // Where the disposition cannot be set again, the new file is removed
    // by its path once closed.
    if (!setDeleteOnClose(newFile, true)) stray = finalPathOf(newFile);
    SetLastError(error);
    return otherwise;
  }
};

OutputFile::OutputFile() : native_(std::make_unique<Native>()) {}

OutputFile::~OutputFile() { discard(); }

FoundOutput findOutput(OutputFile::Native& s, const std::string& name, const InputFile& /*input*/,
                       std::span<const std::optional<FileId>> inputs,
                       const RoadsForcedByTests& forced) {
  s.forced = forced;
  // Each refusal keeps why: the failing call's error, or the error that
  // stands for a rule of the run's own.
  FoundOutput found;
  auto refuse = [&found](DWORD error = GetLastError()) {
    found.kind = FoundOutput::Kind::kRefused;
    found.error = {static_cast<uint32_t>(error)};
    return found;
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
  // refused, and the handle is the one checked and copied into. It is
  // opened for reading too where it may be read, so that its first bytes
  // can be looked at through that very handle.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  found.readable = file != INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    file = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return refuse(folderOr(error, wide));
    s.target = extendedPath(wide);
    found.kind = FoundOutput::Kind::kMissing;
  } else {
    std::optional<FileId> id = fileIdOfHandle(file);
    for (const std::optional<FileId>& input : inputs) {
      if (id && input == id) {
        CloseHandle(file);
        found.kind = FoundOutput::Kind::kOverTheInput;
        return found;
      }
    }
    // The null device, the console, a pipe: written as the run goes.
    if (GetFileType(file) != FILE_TYPE_DISK) {
      s.inPlace = file;
      found.kind = FoundOutput::Kind::kInPlace;
      found.handle = file;
      found.readable = false;
      return found;
    }
    s.hadOutput = true;
    s.existing = file;
    if (!GetFileInformationByHandle(file, &s.existingInfo)) return refuse();
    s.target = finalPathOf(file);
    // Where the system cannot say (wine, for a path past MAX_PATH), a file
    // that is no link is its own target: the name as given, made full.
    if (s.target.empty() && !(s.existingInfo.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      s.target = extendedPath(wide);
    }
    found.kind = FoundOutput::Kind::kRegular;
    found.handle = file;
  }
  size_t folderEnd = s.target.find_last_of(L'\\');
  if (folderEnd == std::wstring::npos) return refuse(ERROR_INVALID_NAME);
  s.folder = s.target.substr(0, folderEnd + 1);
  s.last = s.target.substr(folderEnd + 1);
  return found;
}

// What Windows can tell: no unnamed files, no owner, extended attributes
// or inode flags that a rename would lose (the attributes go with it), a
// second hard link.
OutputFacts outputFacts(OutputFile::Native& s, const InputFile& /*input*/) {
  OutputFacts facts;
  facts.exists = s.hadOutput;
  facts.otherLinks = facts.exists && s.existingInfo.nNumberOfLinks > 1;
  return facts;
}

// Beside the output, any failure is the folder's, for whatever reason (its
// access list, a full disk): an existing output is then converted through
// the temporary folder and copied into.
Made makeNewFile(OutputFile::Native& s, const Road& road, const OutputFacts& /*facts*/) {
  s.commit = road.commit;
  s.stopWhenCopying = s.forced.stopWhenCopying;
  if (road.place == NewFilePlace::kBesideTheOutput) {
    return s.createNewFile(s.folder, s.last) ? Made::kMade : Made::kFolderRefused;
  }
  std::vector<wchar_t> temporary(MAX_PATH + 2);
  DWORD n = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
  if (n == 0 || n >= temporary.size()) return Made::kOtherwiseFailed;
  std::wstring temporaryFolder = extendedPath(std::wstring(temporary.data(), n));
  if (!temporaryFolder.ends_with(L'\\')) temporaryFolder += L'\\';
  bool created = false;
  DWORD error = ERROR_SUCCESS;
  {
    OwnerOnly security;
    created = s.createNewFile(temporaryFolder, s.last, security.attributes());
    error = GetLastError();
  }
  // The last error as the creation left it, whatever freeing the security
  // descriptor did to it.
  SetLastError(error);
  return created ? Made::kMade : Made::kOtherwiseFailed;
}

NativeHandle newFileHandle(const OutputFile::Native& native) { return native.newFile; }

SystemError permissionDenied() { return {ERROR_ACCESS_DENIED}; }

void setSystemError(SystemError error) { SetLastError(error.code); }

// Where the commit copies in, the output is opened again and locked first,
// so that a console control event can still end the run while it waits for
// another run's copy in.
void waitForOtherCopyIns(OutputFile::Native& native, const std::function<void()>& notice) {
  if (native.commit == Commit::kCopyIn) native.lockForCopyIn(notice);
}

Commit commitOf(const OutputFile::Native& native) { return native.commit; }

Step renameOver(OutputFile::Native& native) { return native.renameOverTheOutput(); }

// No unnamed files on Windows: the road is never chosen; a rename names the
// new file where it is.
Step linkAsOutput(OutputFile::Native& native) { return native.renameOverTheOutput(); }

bool takeOutputForCopyIn(OutputFile::Native& native) { return native.takeForCopyIn(); }

// Windows clones no extents here (ReFS block cloning is not used).
Step cloneIntoOutput(OutputFile::Native& /*native*/) { return Step::kCopyIn; }

bool makeRoomInOutput(OutputFile::Native& native) {
  return reserveRoom(native.copyTarget, native.folder, native.newLength);
}

bool copyBytesIntoOutput(OutputFile::Native& native) {
  return copyInto(native.newFile, native.copyTarget, native.stopWhenCopying);
}

bool releaseOutput(OutputFile::Native& native) { return native.release(); }

// The new file goes with its handle, its disposition set; a stray one by
// its path.
void dropNewFile(OutputFile::Native& native, bool /*committed*/) {
  closeIfOpen(native.newFile);
  if (!native.stray.empty()) DeleteFileW(native.stray.c_str());
}

bool closeInPlace(OutputFile::Native& native) {
  bool closed = CloseHandle(native.inPlace) != 0;
  native.inPlace = INVALID_HANDLE_VALUE;
  return closed;
}

// Called by the console control handler too, with every writing thread held:
// closing the new file's handle removes it, its delete disposition set.
void discardFiles(OutputFile::Native& native, bool /*ending*/) noexcept {
  closeIfOpen(native.newFile);
  closeIfOpen(native.inPlace);
}

}  // namespace devantrel
