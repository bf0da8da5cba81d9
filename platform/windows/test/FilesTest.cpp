// The files on Windows: devices named as output, CR LF typed
// lines, names that differ only in case, the output's life (a new file,
// renamed over the output by handle or copied into it, copy-ins taking
// turns, room made sure of first, a lost output, a failing close, a folder
// that takes no new file), closed standard handles, read errors and names
// beyond 260 characters.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <bit>
#include <filesystem>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/Files.h"
#include "platform/OutputFile.h"
#include "platform/windows/NativeIo.h"
#include "platform/windows/WideNames.h"
#include "platform/windows/test/Console.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const std::string kSmallOutput =
    "#\n# Vantrel folio source file for 'Small'\n# This file generated using Devantrel.\n#\n\n"
    "LABEL ln0001\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"Hello\"\n";
const std::string kSmallConsole =
    "Found database 'Small', 1 records\n   0. Found object type LABEL\n";
// Longer than any new text of these tests, so that a copy in that kept the
// earlier output's tail shows it.
const std::string kLongOldText = std::string(700000, 'o') + " the old tail";

class WindowsFiles : public ::testing::Test {
 protected:
  ProcessResult devantrel(std::vector<std::string> args, const std::string& typed = "") {
    args.insert(args.begin(), "devantrel");
    ProcessResult r = runProcess(DEVANTREL_EXE, args, typed, dir_.path());
    EXPECT_TRUE(standardErrorFits(r)) << r.err;
    return r;
  }

  void put(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }

  void putSmallDocument() { put("small.PDB", smallDocument()); }

  // A long text resource, written out before the password is asked (more
  // than the output buffer), then the lock of kLockedPassword.
  void putLockedDocument() {
    put("locked.PDB", lockedDocument(passwordHash, std::string(600000, 'x')));
  }

  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(pathOf(dir_.path()))) {
      std::u8string name = e.path().filename().u8string();
      names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // An existing output whose folder takes no new file, for whatever reason,
  // is converted through the temporary folder and copied into: the folder
  // then holds the output alone.
  void expectConvertedThroughTheTemporaryFolder(const std::string& folder) {
    ProcessResult r = devantrel({"small", folder + "/out.txt"});
    EXPECT_EQ(r.out, kBanner + kSmallConsole + kDone);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readFile(folder + "/out.txt"), kSmallOutput);
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"out.txt"}));
  }

  ScratchFolder dir_;
};

// The null device takes the folio source as /dev/null does: the run
// converts, nothing is made in the folder, and a wrong password removes
// nothing.
TEST_F(WindowsFiles, NullDeviceAsOutput) {
  putSmallDocument();
  putLockedDocument();
  for (const std::string output : {"NUL", "\\\\.\\NUL"}) {
    SCOPED_TRACE(output);
    ProcessResult r = devantrel({"small", output});
    EXPECT_EQ(r.out, kBanner + kSmallConsole + kDone);
    EXPECT_EQ(r.status, 0);
    r = devantrel({"locked", output}, "wrong\n");
    EXPECT_EQ(r.status, kWrongPasswordStatus);
    EXPECT_TRUE(r.out.ends_with("Password Incorrect.  Program ending.")) << r.out;
  }
  EXPECT_EQ(files(), (std::vector<std::string>{"locked.PDB", "small.PDB"}));
  EXPECT_TRUE(isDevice("NUL"));
}

// A CR just before the LF of a typed line is part of the line end; a CR
// anywhere else is part of the line.
TEST_F(WindowsFiles, TypedLinesEndInCrLf) {
  putSmallDocument();
  ProcessResult r = devantrel({}, "small\r\nout.txt\r\n");
  EXPECT_EQ(r.out, kBanner + kAskInput + kAskOutput + kSmallConsole + kDone);
  EXPECT_EQ(readFile(dir_.file("out.txt")), kSmallOutput);

  r = devantrel({}, "sm\rall\r\r\nout.txt\r\n");
  EXPECT_EQ(r.out,
            kBanner + kAskInput + kAskOutput + "Error: Can't read file sm\rall\r.PDB\n" + kDone);

  putLockedDocument();
  r = devantrel({}, "locked\r\nlocked.txt\r\nOpen Sesame\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with(kPasswordPrompt + "   2. Found TRES text resource\n" + kDone))
      << r.out;
}

// On a file system that ignores case, a name in another case designates the
// input itself, and the run refuses it as output.
TEST_F(WindowsFiles, OutputNamingTheInputInAnotherCase) {
  if (!namesIgnoreCase(dir_.path())) GTEST_SKIP() << "the file system tells case apart";
  putSmallDocument();
  std::string stored = readFile(dir_.file("small.PDB"));
  for (const char* output : {"SMALL.pdb", "small.pdb", ".\\Small.Pdb"}) {
    ProcessResult r = devantrel({"small", output});
    EXPECT_EQ(r.out,
              kBanner + "Error: Can't create file " + output + " over the input file\n" + kDone);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(dir_.file("small.PDB")), stored);
}

// A run held at its password prompt: standard input is a pipe the test
// writes when it chooses; standard output goes to the file `log` when one
// is named (outside the run's folder), else with standard error to the
// null device.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& args, const std::string& cwd,
          const std::string& log = "") {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    if (!CreatePipe(&readEnd, &in_, &inherit, 0)) return;
    SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    HANDLE out = log.empty() ? null
                             : CreateFileW(pathOf(log).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                           &inherit, CREATE_ALWAYS, 0, nullptr);
    std::wstring line = L"devantrel";
    for (const std::string& a : args) {
      line += L' ';
      appendQuoted(line, widen(a));
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = readEnd;
    start.hStdOutput = out;
    start.hStdError = null;
    std::wstring exe = std::filesystem::absolute(DEVANTREL_EXE).wstring();
    std::wstring folder = std::filesystem::absolute(pathOf(cwd)).wstring();
    started_ = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder.c_str(), &start, &child_) != 0;
    CloseHandle(readEnd);
    if (out != null) CloseHandle(out);
    CloseHandle(null);
  }
  ~HeldRun() {
    closeInput();
    if (started_) {
      TerminateProcess(child_.hProcess, 1);
      WaitForSingleObject(child_.hProcess, INFINITE);
      CloseHandle(child_.hProcess);
      CloseHandle(child_.hThread);
    }
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;

  bool started() const { return started_; }
  void type(const std::string& line) {
    DWORD n = 0;
    WriteFile(in_, line.data(), static_cast<DWORD>(line.size()), &n, nullptr);
    closeInput();
  }
  void closeInput() {
    if (in_ != nullptr) CloseHandle(in_);
    in_ = nullptr;
  }
  void kill() { TerminateProcess(child_.hProcess, 9); }
  // Whether the run ends within `ms` milliseconds.
  bool endsWithin(DWORD ms) { return WaitForSingleObject(child_.hProcess, ms) == WAIT_OBJECT_0; }
  DWORD finish() {
    WaitForSingleObject(child_.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(child_.hProcess, &code);
    return code;
  }

 private:
  HANDLE in_ = nullptr;
  PROCESS_INFORMATION child_ = {};
  bool started_ = false;
};

// The new file of a run on `output`, once the run has made it: a dot name
// beside the output (its size cannot be read while its deletion is set).
std::string waitForNewFile(const std::string& folder, const std::string& output) {
  for (int i = 0; i < 500; ++i) {
    for (const std::string& entry : folderEntries(folder)) {
      if (entry.starts_with("." + output + ".")) return entry;
    }
    Sleep(10);
  }
  return "";
}

// Forces roads of the output's life (DEVANTREL_OUTPUT_ROAD) on the runs
// started while it lives.
class ForcedRoads {
 public:
  explicit ForcedRoads(const wchar_t* roads) {
    SetEnvironmentVariableW(L"DEVANTREL_OUTPUT_ROAD", *roads != L'\0' ? roads : nullptr);
  }
  ~ForcedRoads() { SetEnvironmentVariableW(L"DEVANTREL_OUTPUT_ROAD", nullptr); }
  ForcedRoads(const ForcedRoads&) = delete;
  ForcedRoads& operator=(const ForcedRoads&) = delete;
};

// A run ended before the commit, by a wrong password or by being killed,
// leaves the earlier output as it was and nothing beside it: whether it is
// renamed over at the commit (its file id changes), or copied into (a
// second hard link, the copy forced, another program holding it open
// without sharing its deletion for the whole run). A program that holds it
// only for a moment is waited for, and the output renamed over. The right
// password replaces it whole, keeping its attributes, and a copy in ends
// where the new text ends and keeps the output's links.
TEST_F(WindowsFiles, OnlyACompleteRunReplacesTheOutput) {
  putLockedDocument();
  ProcessResult whole = devantrel({"locked", "whole.txt"}, "open sesame\n");
  ASSERT_EQ(whole.status, 0);
  const std::string wholeText = readFile(dir_.file("whole.txt"));
  ASSERT_LT(wholeText.size(), kLongOldText.size());
  std::filesystem::remove(pathOf(dir_.file("whole.txt")));
  enum class Held { kNo, kHardLink, kOpenWithoutDeleteSharing, kOpenForAMoment };
  struct Case {
    const char* name;
    Held held;
    const wchar_t* roads;  // forced, DEVANTREL_OUTPUT_ROAD
    const char* ending;    // "wrong", "killed" or "right"
    bool renamed;          // the output's file id changes
  };
  // clang-format off
  const Case cases[] = {
      {"renamed, wrong password",            Held::kNo,                       L"",     "wrong",  false},
      {"renamed, killed",                    Held::kNo,                       L"",     "killed", false},
      {"renamed, right password",            Held::kNo,                       L"",     "right",  true},
      {"hard link, wrong password",          Held::kHardLink,                 L"",     "wrong",  false},
      {"hard link, right password",          Held::kHardLink,                 L"",     "right",  false},
      {"copy forced, right password",        Held::kNo,                       L"copy", "right",  false},
      {"held open, wrong password",          Held::kOpenWithoutDeleteSharing, L"",     "wrong",  false},
      {"held open, right password",          Held::kOpenWithoutDeleteSharing, L"",     "right",  false},
      {"held for a moment, right password",  Held::kOpenForAMoment,           L"",     "right",  true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("out.txt"), kLongOldText);
    SetFileAttributesW(pathOf(dir_.file("out.txt")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    const std::optional<FileId> before = fileIdOf(dir_.file("out.txt"));
    ASSERT_TRUE(before);
    std::vector<std::string> expected = {"locked.PDB", "out.txt"};
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.held == Held::kHardLink) {
      ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
      expected.push_back("second.txt");
    } else if (c.held == Held::kOpenWithoutDeleteSharing || c.held == Held::kOpenForAMoment) {
      holder = CreateFileW(pathOf(dir_.file("out.txt")).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    {
      ForcedRoads roads(c.roads);
      HeldRun run({"locked", "out.txt"}, dir_.path());
      ASSERT_TRUE(run.started());
      ASSERT_NE(waitForNewFile(dir_.path(), "out.txt"), "");
      EXPECT_TRUE(readFile(dir_.file("out.txt")) == kLongOldText);
      std::string ending = c.ending;
      if (ending == "killed") {
        run.kill();
        EXPECT_EQ(run.finish(), 9u);
      } else {
        run.type(ending == "right" ? "open sesame\n" : "wrong\n");
        if (c.held == Held::kOpenForAMoment) {
          // Well inside the second the commit waits, and after its first try.
          Sleep(300);
          CloseHandle(holder);
          holder = INVALID_HANDLE_VALUE;
        }
        EXPECT_EQ(run.finish(), ending == "right" ? 0u : static_cast<DWORD>(kWrongPasswordStatus));
      }
    }
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    const std::string& text = std::string(c.ending) == "right" ? wholeText : kLongOldText;
    EXPECT_TRUE(readFile(dir_.file("out.txt")) == text);
    if (c.held == Held::kHardLink) {
      EXPECT_TRUE(readFile(dir_.file("second.txt")) == text);
    }
    EXPECT_EQ(fileIdOf(dir_.file("out.txt")) != before, c.renamed);
    EXPECT_EQ(files(), expected);
    DWORD attributes = GetFileAttributesW(pathOf(dir_.file("out.txt")).c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    SetFileAttributesW(pathOf(dir_.file("out.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove(pathOf(dir_.file("out.txt")));
    std::filesystem::remove(pathOf(dir_.file("second.txt")));
  }
}

// Run A waits at its prompt while run B, on the same output, finishes: A's
// wrong password leaves B's output whole, and A's right one replaces it with
// A's own text whole.
TEST_F(WindowsFiles, TwoRunsOnOneOutput) {
  putLockedDocument();
  putSmallDocument();
  ProcessResult whole = devantrel({"locked", "whole.txt"}, "open sesame\n");
  ASSERT_EQ(whole.status, 0);
  const std::string wholeText = readFile(dir_.file("whole.txt"));
  std::filesystem::remove(pathOf(dir_.file("whole.txt")));
  for (const std::string& typed : {std::string("wrong\n"), std::string("open sesame\n")}) {
    SCOPED_TRACE(typed);
    HeldRun a({"locked", "shared.txt"}, dir_.path());
    ASSERT_TRUE(a.started());
    ASSERT_NE(waitForNewFile(dir_.path(), "shared.txt"), "");
    ASSERT_EQ(devantrel({"small", "shared.txt"}).status, 0);
    ASSERT_EQ(readFile(dir_.file("shared.txt")), kSmallOutput);
    a.type(typed);
    bool right = typed.starts_with("open");
    EXPECT_EQ(a.finish(), right ? 0u : static_cast<DWORD>(kWrongPasswordStatus));
    EXPECT_TRUE(readFile(dir_.file("shared.txt")) == (right ? wholeText : kSmallOutput));
    EXPECT_EQ(files(), (std::vector<std::string>{"locked.PDB", "shared.txt", "small.PDB"}));
  }
}

// A copy in waits for the one under way. While another run holds the output
// locked whole, as it does through its copy in, a run that copies in (the
// output has a second link) writes nothing and does not end; once the lock
// goes, its text is the output, whole.
TEST_F(WindowsFiles, CopyInsTakeTurns) {
  putSmallDocument();
  writeFile(dir_.file("out.txt"), kLongOldText);
  ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
  HANDLE other = CreateFileW(pathOf(dir_.file("out.txt")).c_str(), GENERIC_READ | GENERIC_WRITE,
                             kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED whole = {};
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
  HeldRun run({"small", "out.txt"}, dir_.path());
  ASSERT_TRUE(run.started());
  run.closeInput();
  EXPECT_FALSE(run.endsWithin(1500));
  // Read through the handle that holds the lock, which alone may read.
  std::string text(kLongOldText.size() + 1, '\0');
  std::optional<size_t> got =
      readAt(other, 0, {reinterpret_cast<uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(got, std::optional<size_t>(kLongOldText.size()));
  text.resize(got.value_or(0));
  EXPECT_TRUE(text == kLongOldText);
  UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(other);
  EXPECT_EQ(run.finish(), 0u);
  EXPECT_EQ(readFile(dir_.file("out.txt")), kSmallOutput);
  EXPECT_EQ(readFile(dir_.file("second.txt")), kSmallOutput);
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "second.txt", "small.PDB"}));
}

// An output deleted while the run waits at its prompt, on a commit that
// copies in, is not copied into: the text would be in no file anyone can
// reach. "Can't write file", status 1, and nothing left beside the input.
TEST_F(WindowsFiles, DeletedOutputIsNotCopiedInto) {
  putLockedDocument();
  writeFile(dir_.file("out.txt"), "old");
  ScratchFolder logs;
  {
    ForcedRoads roads(L"copy");
    HeldRun run({"locked", "out.txt"}, dir_.path(), logs.file("console.txt"));
    ASSERT_TRUE(run.started());
    ASSERT_NE(waitForNewFile(dir_.path(), "out.txt"), "");
    ASSERT_TRUE(DeleteFileW(pathOf(dir_.file("out.txt")).c_str()));
    run.type("open sesame\n");
    EXPECT_EQ(run.finish(), 1u);
  }
  EXPECT_TRUE(
      readFile(logs.file("console.txt")).ends_with("Error: Can't write file out.txt\n" + kDone));
  EXPECT_EQ(files(), (std::vector<std::string>{"locked.PDB"}));
}

// The SIDs that the access list of the file `name` allows anything to;
// nothing when it cannot be read, and a list holding nullptr for an empty
// (null) list, which allows everyone everything.
std::optional<std::vector<std::string>> allowedSids(const std::string& name) {
  DWORD size = 0;
  std::wstring wide = pathOf(name).wstring();
  GetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  if (size == 0 ||
      !GetFileSecurityW(wide.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) {
    return std::nullopt;
  }
  BOOL present = FALSE, defaulted = FALSE;
  ACL* acl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted)) {
    return std::nullopt;
  }
  if (!present || acl == nullptr) return std::vector<std::string>{"everyone (no list)"};
  std::vector<std::string> sids;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return std::nullopt;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(&allowed->SidStart, &text)) return std::nullopt;
    sids.push_back(narrow(text));
    LocalFree(text);
  }
  return sids;
}

// The SID of the user this process runs as.
std::string userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  std::vector<unsigned char> user(256);
  DWORD size = 0;
  bool known =
      GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &size);
  CloseHandle(token);
  LPWSTR text = nullptr;
  if (!known ||
      !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    return "";
  }
  std::string sid = narrow(text);
  LocalFree(text);
  return sid;
}

// The new file in the temporary folder, which some machines share, is one
// that this user alone may open: its access list allows nothing to anyone
// else (the system aside).
TEST_F(WindowsFiles, NewFileInTheTemporaryFolderIsPrivate) {
  putLockedDocument();
  writeFile(dir_.file("private.txt"), "old");
  wchar_t temporary[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 2, temporary);
  ASSERT_TRUE(n > 0 && n <= MAX_PATH);
  const std::string folder = narrow(std::wstring_view(temporary, n));
  ForcedRoads roads(L"temporary");
  HeldRun run({"locked", "private.txt"}, dir_.path());
  ASSERT_TRUE(run.started());
  const std::string newFile = waitForNewFile(folder, "private.txt");
  ASSERT_NE(newFile, "");
  std::optional<std::vector<std::string>> sids = allowedSids(folder + newFile);
  run.type("wrong\n");
  EXPECT_EQ(run.finish(), static_cast<DWORD>(kWrongPasswordStatus));
  EXPECT_EQ(readFile(dir_.file("private.txt")), "old");
  EXPECT_FALSE(fileExists(folder + newFile));
  if (!sids) {
    GTEST_SKIP() << "the new file, its deletion set, cannot be opened to read its access list "
                    "here (Windows opens no such file; wine does)";
  }
  const std::string user = userSid();
  ASSERT_NE(user, "");
  EXPECT_FALSE(sids->empty());
  for (const std::string& sid : *sids) {
    EXPECT_TRUE(sid == user || sid == "S-1-5-18") << sid;  // the user, or the system
  }
}

// CloseHandle as this program's code calls it: through the slot of the
// import table that MinGW-w64 names __imp_CloseHandle.
extern "C" BOOL(WINAPI* __imp_CloseHandle)(HANDLE);

// While it lives, every close of a handle of a file whose name ends in
// `ending` closes it and then fails, as a close that finds a write it could
// not make; what else is closed is closed as ever.
class CloseFails {
 public:
  explicit CloseFails(std::wstring ending) {
    gEnding = std::move(ending);
    gFailed = 0;
    gReal = __imp_CloseHandle;
    VirtualProtect(&__imp_CloseHandle, sizeof __imp_CloseHandle, PAGE_READWRITE, &protection_);
    __imp_CloseHandle = &failing;
  }
  ~CloseFails() {
    __imp_CloseHandle = gReal;
    VirtualProtect(&__imp_CloseHandle, sizeof __imp_CloseHandle, protection_, &protection_);
  }
  CloseFails(const CloseFails&) = delete;
  CloseFails& operator=(const CloseFails&) = delete;

  // How many closes failed.
  int failed() const { return gFailed; }

 private:
  static BOOL WINAPI failing(HANDLE handle) {
    wchar_t path[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(handle, path, MAX_PATH * 4, FILE_NAME_NORMALIZED);
    bool fails = n > 0 && n < MAX_PATH * 4 && std::wstring_view(path, n).ends_with(gEnding);
    BOOL closed = gReal(handle);
    if (!fails || !closed) return closed;
    ++gFailed;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }

  static inline std::wstring gEnding;
  static inline int gFailed = 0;
  static inline BOOL(WINAPI* gReal)(HANDLE) = nullptr;
  DWORD protection_ = 0;
};

// A close of the output that fails after a copy in fails the commit (the
// run's "Can't write file", status 1), and the new file is gone.
TEST_F(WindowsFiles, FailedCloseAfterACopyInFailsTheCommit) {
  putSmallDocument();
  writeFile(dir_.file("out.txt"), "old");
  ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
  InputFile input;
  ASSERT_TRUE(input.open(dir_.file("small.PDB")));
  const std::optional<FileId> inputs[] = {input.id()};
  OutputFile output;
  ASSERT_EQ(output.open(dir_.file("out.txt"), input, inputs), OutputFile::Opening::kOpened);
  ASSERT_TRUE(output.sink().write(kSmallOutput));
  {
    CloseFails closes(L"\\out.txt");
    EXPECT_FALSE(output.commit());
    EXPECT_GT(closes.failed(), 0);
  }
  input.close();
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "second.txt", "small.PDB"}));
}

// Under wine: the Unix path of the file `name`, and a Unix command line
// run by the host's shell. Nothing elsewhere.
std::optional<std::string> unixPathOf(const std::string& name) {
  using UnixFileName = char*(CDECL*)(LPCWSTR);
  FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (proc == nullptr) return std::nullopt;
  std::wstring full = std::filesystem::absolute(pathOf(name)).wstring();
  char* path = std::bit_cast<UnixFileName>(proc)(full.c_str());
  if (path == nullptr) return std::nullopt;
  std::string unix(path);
  HeapFree(GetProcessHeap(), 0, path);
  return unix;
}

// Runs `command` by the host's shell and waits until it is done, which
// the shell tells by making the file `done` (a wine handle to a host
// program tells nothing of its end); false when it is not done within 30 s.
bool runOnHost(const std::string& command, const std::string& done) {
  using DosFileName = LPWSTR(CDECL*)(const char*);
  FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
  std::optional<std::string> doneOnHost = unixPathOf(done);
  if (proc == nullptr || !doneOnHost) return false;
  LPWSTR shell = std::bit_cast<DosFileName>(proc)("/bin/sh");
  if (shell == nullptr) return false;
  std::wstring line = L"sh -c ";
  appendQuoted(line, widen(command + "; : >'" + *doneOnHost + "'"));
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  PROCESS_INFORMATION child = {};
  bool started = CreateProcessW(shell, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &start, &child) != 0;
  HeapFree(GetProcessHeap(), 0, shell);
  if (!started) return false;
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  for (int i = 0; i < 3000 && !fileExists(done); ++i) Sleep(10);
  return std::filesystem::remove(pathOf(done));
}

// The size of the volume that holds `folder`; 0 when it cannot be told.
uint64_t volumeSize(const std::string& folder) {
  std::wstring name = std::filesystem::absolute(pathOf(folder)).wstring() + L"\\";
  ULARGE_INTEGER total = {};
  if (!GetDiskFreeSpaceExW(name.c_str(), nullptr, &total, nullptr)) return 0;
  return total.QuadPart;
}

// A volume of 6 MiB in a folder of its own, for as long as this lives:
// under wine, run as root, a tmpfs the host mounts; Windows gives a test no
// such volume without a disk image, and then there is none (`made()`).
class SmallVolume {
 public:
  static constexpr uint64_t kSize = 6 << 20;
  // `inodes`: how many files the volume holds, its root folder included; 0
  // for as many as it has room for.
  explicit SmallVolume(int inodes = 0) : folder_(scratch_.file("volume")) {
    std::filesystem::create_directory(pathOf(folder_));
    std::optional<std::string> unix = unixPathOf(folder_);
    if (!unix) return;
    unix_ = *unix;
    std::string options = "size=" + std::to_string(kSize);
    if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
    runOnHost("mount -t tmpfs -o " + options + " devantrel-test '" + unix_ + "' 2>/dev/null",
              scratch_.file("mounted"));
    made_ = volumeSize(folder_) == kSize;
  }
  ~SmallVolume() {
    // Whatever the mount did; detached even while wine holds a file there.
    if (!unix_.empty()) runOnHost("umount -l '" + unix_ + "' 2>/dev/null", scratch_.file("gone"));
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;

  bool made() const { return made_; }
  const std::string& folder() const { return folder_; }
  std::string file(const std::string& name) const { return folder_ + "/" + name; }
  std::vector<std::string> entries() const { return folderEntries(folder_); }

 private:
  ScratchFolder scratch_;
  std::string folder_;
  std::string unix_;
  bool made_ = false;
};

// A copy in makes sure of room for the whole new text before it writes the
// first byte: on a volume too full for it the output is left as it was
// ("Can't write file", status 1) and the new file removed, whether the new
// file was made beside the output (taking room there itself) or in the
// temporary folder; with room, the copy in is made. The room an output
// needs is its growth: what it holds already is written over in place.
TEST_F(WindowsFiles, CopyInMakesSureOfRoomFirst) {
  struct Case {
    const char* name;
    size_t megabytes;  // the document's text resources of 1 MiB each
    const wchar_t* roads;
    size_t filler;  // MiB of the volume taken before the run
    bool fits;
    size_t oldMegabytes = 0;  // the old output's size, else a line
  };
  // clang-format off
  const Case cases[] = {
      {"beside the output, no room",    4, L"",          0, false},
      {"beside the output, room",       2, L"",          0, true},
      {"temporary folder, no room",     4, L"temporary", 3, false},
      {"temporary folder, room",        4, L"temporary", 1, true},
      {"temporary folder, room for the growth alone", 4, L"temporary", 1, true, 3},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string old =
        c.oldMegabytes == 0 ? "last week's text\n" : std::string(c.oldMegabytes << 20, 'o');
    SCOPED_TRACE(c.name);
    SmallVolume volume;
    if (!volume.made())
      GTEST_SKIP() << "no volume of a few MiB here: one is made under wine by root";
    DocumentBuilder doc("Big");
    for (size_t i = 0; i < c.megabytes; ++i) {
      doc.addTextResource(std::string(1 << 20, static_cast<char>('a' + i)));
    }
    put("big.PDB", doc.build());
    writeFile(volume.file("out.txt"), old);
    ASSERT_TRUE(makeHardLink(volume.file("out.txt"), volume.file("second.txt")));
    std::vector<std::string> expected = {"out.txt", "second.txt"};
    if (c.filler > 0) {
      writeFile(volume.file("filler"), std::string(c.filler << 20, 'f'));
      expected.insert(expected.begin(), "filler");
    }
    ForcedRoads roads(c.roads);
    // Standard error is left out: it may tell the reason.
    ProcessResult r =
        runProcess(DEVANTREL_EXE, {"devantrel", "big", volume.file("out.txt")}, "", dir_.path());
    if (c.fits) {
      EXPECT_EQ(r.status, 0);
      EXPECT_TRUE(readFile(volume.file("out.txt")).starts_with("#\n# Vantrel folio source file"));
      EXPECT_GT(readFile(volume.file("out.txt")).size(), c.megabytes << 20);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(
          r.out.ends_with("Error: Can't write file " + volume.file("out.txt") + "\n" + kDone))
          << r.out;
      EXPECT_TRUE(readFile(volume.file("out.txt")) == old);
    }
    EXPECT_TRUE(readFile(volume.file("second.txt")) == readFile(volume.file("out.txt")));
    EXPECT_EQ(volume.entries(), expected);
    EXPECT_EQ(files(), (std::vector<std::string>{"big.PDB"}));
  }
}

// A folder whose ACL denies the making of files.
TEST_F(WindowsFiles, FolderDenyingNewFilesConvertsThroughTheTemporaryFolder) {
  putSmallDocument();
  const std::string folder = dir_.file("closed");
  std::filesystem::create_directory(pathOf(folder));
  writeFile(folder + "/out.txt", kLongOldText);
  // Everyone is denied adding a file, and allowed all else.
  PSECURITY_DESCRIPTOR denying = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(D;;0x2;;;WD)(A;OICI;FA;;;WD)", SDDL_REVISION_1, &denying, nullptr));
  BOOL set = SetFileSecurityW(pathOf(folder).c_str(), DACL_SECURITY_INFORMATION, denying);
  LocalFree(denying);
  ASSERT_TRUE(set);
  HANDLE probe = CreateFileW(pathOf(folder + "/probe").c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    GTEST_SKIP() << "the folder's ACL does not stop the making of a file here (wine keeps ACLs "
                    "but does not enforce them)";
  }
  expectConvertedThroughTheTemporaryFolder(folder);
}

// A volume with no file left to make: the output's own is its last.
TEST_F(WindowsFiles, FolderWithNoFileLeftConvertsThroughTheTemporaryFolder) {
  SmallVolume volume(2);
  if (!volume.made()) GTEST_SKIP() << "no volume of a few MiB here: one is made under wine by root";
  put("small.PDB", smallDocument());
  writeFile(volume.file("out.txt"), kLongOldText);
  HANDLE probe = CreateFileW(pathOf(volume.file("probe")).c_str(), GENERIC_WRITE, 0, nullptr,
                             CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the volume still takes files";
  expectConvertedThroughTheTemporaryFolder(volume.folder());
}

// Names that cannot be an output are refused before the input is converted,
// and an existing file of a like name is not touched: "out.txt\\" must not
// replace "out.txt".
TEST_F(WindowsFiles, NamesThatCannotBeAnOutput) {
  putSmallDocument();
  writeFile(dir_.file("out.txt"), "old");
  std::filesystem::create_directory(pathOf(dir_.file("sub")));
  for (const char* name : {"out.txt\\", "out.txt/", "out.txt\\.", "out.txt\\..", ".", "..", "sub",
                           "sub\\", "sub\\.", "no\\such\\folder\\out.txt"}) {
    SCOPED_TRACE(name);
    ProcessResult r = devantrel({"small", name});
    EXPECT_EQ(r.out, kBanner + "Error: Can't create file " + name + "\n" + kDone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file("out.txt")), "old");
    EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "small.PDB", "sub"}));
  }
}

// An output name too long to take the new file's dot and suffix beside it
// (246 characters or more) is an output all the same, new or existing: the
// dot name is cut short, between characters.
TEST_F(WindowsFiles, LongestNamesAreOutputs) {
  putSmallDocument();
  for (size_t length : {246, 250, 255}) {
    const std::string name(length, 'n');
    for (const char* run : {"a new output", "an existing output"}) {
      SCOPED_TRACE(std::to_string(length) + ", " + run);
      ProcessResult r = devantrel({"small", name});
      EXPECT_EQ(r.out, kBanner + kSmallConsole + kDone) << r.err;
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(readFile(dir_.file(name)), kSmallOutput);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{name, "small.PDB"}));
    std::filesystem::remove(pathOf(dir_.file(name)));
  }
}

// The reason of a call that failed: an input another program holds open
// without sharing it, and a read-only output, give the words a POSIX system
// gives a file it may not read or write, and an output in a folder that is
// not there the words of a missing file, so both command lines write the
// same line; an error those words do not cover gets the system's own
// message, without its line end and full stop.
TEST_F(WindowsFiles, ReasonsInTheSameWordsAsPosix) {
  putSmallDocument();
  HANDLE held = CreateFileW(pathOf(dir_.file("small.PDB")).wstring().c_str(), GENERIC_READ, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ProcessResult r = devantrel({"small", "out.txt"});
  CloseHandle(held);
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file small.PDB\n" + kDone);
  EXPECT_EQ(r.err, "devantrel: small.PDB: Permission denied\n");
  EXPECT_EQ(r.status, 1);

  // A read-only output; wine run as root writes it all the same, as root
  // may write any file of the host.
  writeFile(dir_.file("kept.txt"), "old");
  const std::wstring kept = pathOf(dir_.file("kept.txt")).wstring();
  ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
  HANDLE writable = CreateFileW(kept.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (writable == INVALID_HANDLE_VALUE) {
    r = devantrel({"small", "kept.txt"});
    EXPECT_EQ(r.out, kBanner + "Error: Can't create file kept.txt\n" + kDone);
    EXPECT_EQ(r.err, "devantrel: kept.txt: Permission denied\n");
    EXPECT_EQ(readFile(dir_.file("kept.txt")), "old");
  } else {
    CloseHandle(writable);
  }
  SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);

  r = devantrel({"small", "no\\such\\folder\\out.txt"});
  EXPECT_EQ(r.out, kBanner + "Error: Can't create file no\\such\\folder\\out.txt\n" + kDone);
  EXPECT_EQ(r.err, "devantrel: no\\such\\folder\\out.txt: No such file or directory\n");

  for (DWORD code : {DWORD{ERROR_INVALID_FUNCTION}, DWORD{ERROR_NOT_SUPPORTED}}) {
    SCOPED_TRACE(code);
    std::string words = describe({code});
    EXPECT_FALSE(words.empty());
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos) << words;
    EXPECT_FALSE(words.ends_with('.') || words.ends_with(' ')) << words;
  }
  EXPECT_EQ(describe({}), "");
}

// A regular input cut short while the run waits at its prompt is a read
// error, not a shorter document; the earlier output is kept.
TEST_F(WindowsFiles, InputCutShortAtThePrompt) {
  DocumentBuilder doc("Locked");
  doc.addObject(lockedBy(passwordHash, kLockedPassword));
  doc.addObject(object(kLabel, {std::string(600000, 'x')}));
  put("locked.PDB", doc.build());
  writeFile(dir_.file("out.txt"), "old");
  HeldRun run({"locked", "out.txt"}, dir_.path());
  ASSERT_TRUE(run.started());
  ASSERT_NE(waitForNewFile(dir_.path(), "out.txt"), "");
  std::filesystem::resize_file(pathOf(dir_.file("locked.PDB")), 100 * 1024);
  run.type("open sesame\n");
  EXPECT_EQ(run.finish(), 1u);
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old");
  EXPECT_EQ(files(), (std::vector<std::string>{"locked.PDB", "out.txt"}));
}

// Starts devantrel in `cwd` with these standard handles, none of them
// inherited (so nullptr is a closed one), and returns its exit code.
DWORD runWithHandles(const std::vector<std::string>& args, const std::string& cwd, HANDLE in,
                     HANDLE out, HANDLE err) {
  std::wstring line = L"devantrel";
  for (const std::string& a : args) {
    line += L' ';
    appendQuoted(line, widen(a));
  }
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION child = {};
  std::wstring exe = std::filesystem::absolute(DEVANTREL_EXE).wstring();
  std::wstring folder = std::filesystem::absolute(pathOf(cwd)).wstring();
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &start, &child)) {
    return 0xDEAD;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  return code;
}

// Closed standard handles: no file the run opens takes their place, so the
// folio source holds no console text, and a run that prompts finds the end
// of the input.
TEST_F(WindowsFiles, ClosedStandardHandles) {
  putSmallDocument();
  EXPECT_EQ(runWithHandles({"small", "out.txt"}, dir_.path(), nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(readFile(dir_.file("out.txt")), kSmallOutput);
  EXPECT_EQ(runWithHandles({}, dir_.path(), nullptr, nullptr, nullptr), 1u);
  EXPECT_EQ(files(), (std::vector<std::string>{"out.txt", "small.PDB"}));
}

// A read that fails is told apart from the end of the file.
TEST(WindowsReadAt, ReadErrorIsNotTheEnd) {
  ScratchFolder dir;
  writeFile(dir.file("doc.pdb"), "0123456789");
  std::wstring name = pathOf(dir.file("doc.pdb")).wstring();
  uint8_t buffer[8];

  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAt(file, 0, buffer), std::optional<size_t>(8));
  EXPECT_EQ(readAt(file, 6, buffer), std::optional<size_t>(4));
  EXPECT_EQ(std::string(buffer, buffer + 4), "6789");
  EXPECT_EQ(readAt(file, 10, buffer), std::optional<size_t>(0));
  EXPECT_EQ(readAt(file, uint64_t{1} << 40, buffer), std::optional<size_t>(0));
  CloseHandle(file);

  // A handle that may not read: every read fails.
  file = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readAt(file, 0, buffer), std::nullopt);
  CloseHandle(file);
}

// Names whose full path is too long for the file API unprefixed go to it
// behind "\\?\"; device names and short names go as they are.
TEST(WindowsNames, LongNamesGetTheLongPathPrefix) {
  EXPECT_EQ(fileApiName("NUL"), L"NUL");
  EXPECT_EQ(fileApiName("CON"), L"CON");
  EXPECT_EQ(fileApiName("doc.pdb"), L"doc.pdb");
  EXPECT_EQ(fileApiName("B\u00fccher.pdb"), L"B\u00fccher.pdb");
  EXPECT_EQ(fileApiName(""), L"");

  std::string folder(200, 'd');
  std::wstring wide = fileApiName("C:\\" + folder + "/" + folder + "/doc.pdb");
  EXPECT_EQ(wide, L"\\\\?\\C:\\" + widen(folder) + L"\\" + widen(folder) + L"\\doc.pdb");
  wide = fileApiName("\\\\server\\share\\" + folder + "\\" + folder);
  EXPECT_EQ(wide, L"\\\\?\\UNC\\server\\share\\" + widen(folder) + L"\\" + widen(folder));
  wide = fileApiName(folder + "\\" + folder);  // relative: made full
  EXPECT_TRUE(wide.starts_with(L"\\\\?\\")) << narrow(wide);
  EXPECT_TRUE(wide.ends_with(L"\\" + widen(folder) + L"\\" + widen(folder))) << narrow(wide);
}

}  // namespace
}  // namespace devantrel::testing
