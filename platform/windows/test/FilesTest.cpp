// The files on Windows: devices named as output, CR LF typed
// lines, names that differ only in case, the output's life (a new file,
// renamed over the output by handle or copied into it), closed standard
// handles, read errors and names beyond 260 characters.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "builder/DocumentBuilder.h"
#include "lock/Password.h"
#include "platform/windows/ReadAt.h"
#include "platform/windows/WideNames.h"
#include "platform/windows/test/Console.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

const std::string kAskInput = "Enter Name of Source database file (e.g. DataRef.PDB) -> ";
const std::string kAskOutput = "Enter Name text file to create (e.g. DataRef.TXT) -> ";
const std::string kSmallOutput =
    "#\n# Vantrel folio source file for 'Small'\n# This file generated using Devantrel.\n#\n\n"
    "LABEL ln0001\n\tX 0\n\tY 0\n\tTEXT\n\t\t\"Hello\"\n";
const std::string kSmallConsole =
    "Found database 'Small', 1 records\n   0. Found object type LABEL\n";
const std::string kPasswordPrompt = "Enter Password to unlock this doc: ";

class WindowsFiles : public ::testing::Test {
 protected:
  ProcessResult devantrel(std::vector<std::string> args, const std::string& typed = "") {
    args.insert(args.begin(), "devantrel");
    ProcessResult r = runProcess(DEVANTREL_EXE, args, typed, dir_.path());
    EXPECT_TRUE(standardErrorFits(r)) << r.err;
    return r;
  }

  void putSmallDocument() {
    DocumentBuilder doc("Small");
    ObjectSpec label;
    label.type = 7;
    label.strings = {"Hello"};
    doc.addObject(label);
    Bytes bytes = doc.build();
    writeFile(dir_.file("small.PDB"), std::string(bytes.begin(), bytes.end()));
  }

  // A long label, written out before the password is asked, then a PASSWORD
  // object locked by "open sesame".
  void putLockedDocument() {
    DocumentBuilder doc("Locked");
    ObjectSpec label;
    label.type = 7;
    label.strings = {std::string(600000, 'x')};  // more than the output buffer
    doc.addObject(label);
    ObjectSpec lock;
    lock.type = 11;
    lock.record = static_cast<int16_t>(passwordHash("open sesame"));
    doc.addObject(lock);
    Bytes bytes = doc.build();
    writeFile(dir_.file("locked.PDB"), std::string(bytes.begin(), bytes.end()));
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
  EXPECT_TRUE(r.out.ends_with(kPasswordPrompt + kDone)) << r.out;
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
// writes when it chooses, standard output and error go to the null device.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string>& args, const std::string& cwd) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    if (!CreatePipe(&readEnd, &in_, &inherit, 0)) return;
    SetHandleInformation(in_, HANDLE_FLAG_INHERIT, 0);
    HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
    std::wstring line = L"devantrel";
    for (const std::string& a : args) {
      line += L' ';
      appendQuoted(line, widen(a));
    }
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = readEnd;
    start.hStdOutput = null;
    start.hStdError = null;
    std::wstring exe = std::filesystem::absolute(DEVANTREL_EXE).wstring();
    std::wstring folder = std::filesystem::absolute(pathOf(cwd)).wstring();
    started_ = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              folder.c_str(), &start, &child_) != 0;
    CloseHandle(readEnd);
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

// A run ended before the commit, by a wrong password or by being killed,
// leaves the earlier output as it was and nothing beside it: whether it is
// renamed over at the commit, or copied into (a second hard link, another
// program holding it open without sharing its deletion). The right
// password replaces it whole, keeping its attributes; a copy in keeps its
// links.
TEST_F(WindowsFiles, OnlyACompleteRunReplacesTheOutput) {
  putLockedDocument();
  ProcessResult whole = devantrel({"locked", "whole.txt"}, "open sesame\n");
  ASSERT_EQ(whole.status, 0);
  const std::string wholeText = readFile(dir_.file("whole.txt"));
  std::filesystem::remove(pathOf(dir_.file("whole.txt")));
  enum class Held { kNo, kHardLink, kOpenWithoutDeleteSharing };
  struct Case {
    const char* name;
    Held held;
    const char* ending;  // "wrong", "killed" or "right"
  };
  const Case cases[] = {
      {"renamed, wrong password", Held::kNo, "wrong"},
      {"renamed, killed", Held::kNo, "killed"},
      {"renamed, right password", Held::kNo, "right"},
      {"hard link, wrong password", Held::kHardLink, "wrong"},
      {"hard link, right password", Held::kHardLink, "right"},
      {"held open, wrong password", Held::kOpenWithoutDeleteSharing, "wrong"},
      {"held open, right password", Held::kOpenWithoutDeleteSharing, "right"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("out.txt"), "old");
    SetFileAttributesW(pathOf(dir_.file("out.txt")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    std::vector<std::string> expected = {"locked.PDB", "out.txt"};
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (c.held == Held::kHardLink) {
      ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
      expected.push_back("second.txt");
    } else if (c.held == Held::kOpenWithoutDeleteSharing) {
      holder = CreateFileW(pathOf(dir_.file("out.txt")).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    }
    {
      HeldRun run({"locked", "out.txt"}, dir_.path());
      ASSERT_TRUE(run.started());
      ASSERT_NE(waitForNewFile(dir_.path(), "out.txt"), "");
      EXPECT_EQ(readFile(dir_.file("out.txt")), "old");
      std::string ending = c.ending;
      if (ending == "killed") {
        run.kill();
        EXPECT_EQ(run.finish(), 9u);
      } else {
        run.type(ending == "right" ? "open sesame\n" : "wrong\n");
        EXPECT_EQ(run.finish(), ending == "right" ? 0u : static_cast<DWORD>(kWrongPasswordStatus));
      }
    }
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    std::string text = std::string(c.ending) == "right" ? wholeText : "old";
    EXPECT_TRUE(readFile(dir_.file("out.txt")) == text);
    if (c.held == Held::kHardLink) {
      EXPECT_TRUE(readFile(dir_.file("second.txt")) == text);
    }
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

// A regular input cut short while the run waits at its prompt is a read
// error, not a shorter document; the earlier output is kept.
TEST_F(WindowsFiles, InputCutShortAtThePrompt) {
  DocumentBuilder doc("Locked");
  ObjectSpec lock;
  lock.type = 11;
  lock.record = static_cast<int16_t>(passwordHash("open sesame"));
  doc.addObject(lock);
  ObjectSpec label;
  label.type = 7;
  label.strings = {std::string(600000, 'x')};
  doc.addObject(label);
  Bytes bytes = doc.build();
  writeFile(dir_.file("locked.PDB"), std::string(bytes.begin(), bytes.end()));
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
