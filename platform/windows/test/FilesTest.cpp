// The files on Windows: devices named as output, CR LF typed
// lines, names that differ only in case, closed standard handles, outputs
// that cannot be removed, read errors and names beyond 260 characters.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "lock/Password.h"
#include "platform/windows/ReadAt.h"
#include "platform/windows/WideNames.h"
#include "tests/builder/DocumentBuilder.h"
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
    EXPECT_EQ(r.err, "");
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

// After a wrong password the output is emptied first, so that one that
// cannot be removed keeps no partial folio source: a second hard link to it,
// or another program holding it open without letting it be deleted.
TEST_F(WindowsFiles, OutputThatCannotBeRemovedIsLeftEmpty) {
  putLockedDocument();
  writeFile(dir_.file("out.txt"), "old");
  ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
  ProcessResult r = devantrel({"locked", "out.txt"}, "wrong\n");
  EXPECT_EQ(r.status, kWrongPasswordStatus);
  EXPECT_FALSE(fileExists(dir_.file("out.txt")));
  EXPECT_EQ(readFile(dir_.file("second.txt")), "");

  HANDLE held = CreateFileW(pathOf(dir_.file("held.txt")).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  r = devantrel({"locked", "held.txt"}, "wrong\n");
  CloseHandle(held);
  EXPECT_EQ(r.status, kWrongPasswordStatus);
  EXPECT_EQ(readFile(dir_.file("held.txt")), "");
}

// Starts devantrel in `cwd` with these standard handles, none of them
// inherited (so nullptr is a closed one), and returns its exit code.
DWORD runWithHandles(const std::vector<std::string>& args, const std::string& cwd, HANDLE in,
                     HANDLE out, HANDLE err) {
  std::wstring line = L"devantrel";
  for (const std::string& a : args) line += L" \"" + widen(a) + L"\"";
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
