// devantrel on a Windows console, keys typed into the console's input: the
// password is typed without echo and echo is as before afterwards, Ctrl+C
// and Ctrl+Break remove the incomplete output, names in any script typed at
// the prompts open their files, a document's name sends no control bytes
// to the console, and a console window made for devantrel.exe alone is held
// open at the end. These need the test process to have a console, and the
// last a display for console windows; they skip without them (CI runs them
// under wine on a pseudo-terminal, where wine gives a console, with a
// virtual display; DEVANTREL_NEED_CONSOLE=1 makes a missing one a failure).
#include "platform/windows/test/Console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/windows/WideNames.h"
#include "tests/support/Process.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

class ConsoleRun {
 public:
  // Starts devantrel with `arguments` (a command line after the program's
  // name; none by default) in `cwd` on this process's console, the console
  // cleared first.
  explicit ConsoleRun(const std::string& cwd, const std::wstring& arguments = L"") {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, kShare, &inherit, OPEN_EXISTING, 0,
                      nullptr);
    out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, kShare, &inherit, OPEN_EXISTING, 0,
                       nullptr);
    DWORD mode;
    if (!GetConsoleMode(in_, &mode) || !GetConsoleMode(out_, &mode)) return;
    // Ctrl+C and Ctrl+Break reach every process on the console: this one
    // lets them pass.
    SetConsoleCtrlHandler(ignoreControl, TRUE);
    FlushConsoleInputBuffer(in_);
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(out_, &info);
    DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y), n;
    FillConsoleOutputCharacterW(out_, L' ', cells, {0, 0}, &n);
    SetConsoleCursorPosition(out_, {0, 0});

    STARTUPINFOW start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in_;
    start.hStdOutput = out_;
    start.hStdError = out_;
    std::wstring line = arguments.empty() ? L"devantrel" : L"devantrel " + arguments;
    std::wstring exe = std::filesystem::absolute(DEVANTREL_EXE).wstring();
    std::wstring folder = std::filesystem::absolute(pathOf(cwd)).wstring();
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &start, &child_)) {
      child_.hProcess = nullptr;
    }
  }
  ~ConsoleRun() {
    if (child_.hProcess != nullptr) {
      TerminateProcess(child_.hProcess, 1);
      finish();
    }
    for (HANDLE h : {in_, out_}) {
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
  }

  bool started() const { return child_.hProcess != nullptr; }

  // What the console shows, line after line.
  std::wstring screen() const {
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(out_, &info);
    std::wstring text(static_cast<size_t>(info.dwSize.X) * static_cast<size_t>(info.dwSize.Y),
                      L' ');
    DWORD n = 0;
    ReadConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(text.size()), {0, 0}, &n);
    text.resize(n);
    return text;
  }

  // Waits until the console shows `text` (30 s at most: the first console
  // that wine makes in a new prefix takes seconds).
  bool waitFor(const std::wstring& text) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (screen().find(text) == std::wstring::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Types `keys`: '\r' is Enter, '\x03' Ctrl+C.
  void type(const std::wstring& keys) const {
    for (wchar_t c : keys)
      press(c, c == L'\r' ? VK_RETURN : c == 3 ? 'C' : 0, c == 3 ? LEFT_CTRL_PRESSED : 0);
  }
  // Ctrl+Break to every process on the console; false when none can be
  // sent (wine 8 sends none).
  static bool ctrlBreak() { return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0) != 0; }

  bool echoes() const {
    DWORD mode = 0;
    return GetConsoleMode(in_, &mode) && (mode & ENABLE_ECHO_INPUT) != 0;
  }

  DWORD finish() {
    if (WaitForSingleObject(child_.hProcess, 30000) != WAIT_OBJECT_0) return 0xDEAD;
    DWORD code = 0;
    GetExitCodeProcess(child_.hProcess, &code);
    CloseHandle(child_.hProcess);
    CloseHandle(child_.hThread);
    child_.hProcess = nullptr;
    return code;
  }

 private:
  static BOOL WINAPI ignoreControl(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  }

  void press(wchar_t c, WORD key, DWORD state) const { pressKey(in_, c, key, state); }

  HANDLE in_ = INVALID_HANDLE_VALUE, out_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION child_ = {};
};

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD mode;
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    bool console = in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (console) return;
    if (std::getenv("DEVANTREL_NEED_CONSOLE") != nullptr) FAIL() << "no console";
    GTEST_SKIP() << "no console for this process";
  }

  // A text resource long enough to be written out before the prompt, then
  // the lock of kLockedPassword, then a text resource.
  void putLockedDocument() {
    put("locked.PDB", lockedDocument(passwordHash, std::string(600000, 'x')));
  }

  void put(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }

  // Types the names of the locked document and its output at the prompts.
  void startLocked(ConsoleRun& run) {
    ASSERT_TRUE(run.waitFor(L"PDB) -> ")) << narrow(run.screen());
    run.type(L"locked\r");
    ASSERT_TRUE(run.waitFor(L"TXT) -> ")) << narrow(run.screen());
    run.type(L"out.txt\r");
    ASSERT_TRUE(run.waitFor(L"unlock this doc: ")) << narrow(run.screen());
  }

  ScratchFolder dir_;
};

TEST_F(Console, PasswordIsTypedWithoutEcho) {
  putLockedDocument();
  struct Case {
    std::wstring password;
    DWORD status;
  };
  for (const Case& c : {Case{L"Open Sesame", 0}, Case{L"wrongpass", 0xFFFFFFFF}}) {
    SCOPED_TRACE(narrow(c.password));
    std::filesystem::remove(pathOf(dir_.file("out.txt")));
    ConsoleRun run(dir_.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.echoes());
    startLocked(run);
    EXPECT_FALSE(run.echoes());
    run.type(c.password + L"\r");
    EXPECT_EQ(run.finish(), c.status);
    std::wstring shown = run.screen();
    // Names are echoed as usual; the password is not.
    EXPECT_NE(shown.find(L"-> locked"), std::wstring::npos) << narrow(shown);
    EXPECT_EQ(shown.find(c.password), std::wstring::npos) << narrow(shown);
    EXPECT_TRUE(run.echoes());
    EXPECT_EQ(fileExists(dir_.file("out.txt")), c.status == 0);
  }
}

// Ctrl+C or Ctrl+Break at the password prompt end the run as Windows ends a
// process by Ctrl+C, with the new file, already partly written, removed, the
// earlier output as it was, and echo put back.
TEST_F(Console, CtrlCKeepsTheEarlierOutput) {
  putLockedDocument();
  writeFile(dir_.file("out.txt"), "old");
  ConsoleRun run(dir_.path());
  ASSERT_TRUE(run.started());
  startLocked(run);
  ASSERT_EQ(folderEntries(dir_.path()).size(), 3u);  // the new file beside the output
  run.type(L"\x03");
  EXPECT_EQ(run.finish(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old");
  EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"locked.PDB", "out.txt"}));
  EXPECT_TRUE(run.echoes());
  // wine's console keeps the read that the run had asked for and hands it
  // the next line typed; an empty line takes it (the next run starts with
  // the console's input emptied).
  run.type(L"\r");
}

TEST_F(Console, CtrlBreakKeepsTheEarlierOutput) {
  putLockedDocument();
  writeFile(dir_.file("out.txt"), "old");
  ConsoleRun run(dir_.path());
  ASSERT_TRUE(run.started());
  startLocked(run);
  if (!ConsoleRun::ctrlBreak()) {
    run.type(L"\r");  // lets the run go on to its end
    run.finish();
    GTEST_SKIP() << "no Ctrl+Break can be sent on this console (wine 8 sends none)";
  }
  EXPECT_EQ(run.finish(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old");
  EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"locked.PDB", "out.txt"}));
  EXPECT_TRUE(run.echoes());
}

// A run waiting for another run's copy in to end (here the output is held
// locked whole, as a copy in holds it) is still ended by Ctrl+C: it waits
// before its commit shuts console control events out. Its new file goes,
// and the output is as it was.
// Ctrl+C at a shelf's password prompt: the summary of the lines shown is
// written on the console from the control handler, the locked document
// counted as needing a password, and echo is back.
TEST_F(Console, CtrlCInAShelfShowsTheSummarySoFar) {
  put("a.PDB", smallDocument());
  putLockedDocument();
  std::filesystem::create_directory(pathOf(dir_.file("out")));
  ConsoleRun run(dir_.path(), L"-t out -j1 a.PDB locked.PDB");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(L"Enter Password to unlock locked.PDB: ")) << narrow(run.screen());
  run.type(L"\x03");
  EXPECT_EQ(run.finish(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  EXPECT_NE(run.screen().find(L"2 documents: 1 converted, 1 needs a password."), std::wstring::npos)
      << narrow(run.screen());
  EXPECT_TRUE(run.echoes());
  EXPECT_EQ(folderEntries(dir_.file("out")), (std::vector<std::string>{"a.txt"}));
  // The read the run had asked for takes the next line typed (as above).
  run.type(L"\r");
}

TEST_F(Console, CtrlCEndsARunWaitingToCopyIn) {
  put("doc.PDB", smallDocument());
  writeFile(dir_.file("out.txt"), "old");
  ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
  HANDLE other = CreateFileW(pathOf(dir_.file("out.txt")).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED whole = {};
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
  {
    ConsoleRun run(dir_.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(L"PDB) -> ")) << narrow(run.screen());
    run.type(L"doc\rout.txt\r");
    // Its new file made beside the output, then on to its commit, where it
    // waits.
    for (int i = 0; i < 1000 && folderEntries(dir_.path()).size() < 4; ++i) Sleep(10);
    ASSERT_EQ(folderEntries(dir_.path()).size(), 4u);
    Sleep(500);
    run.type(L"\x03");
    EXPECT_EQ(run.finish(), static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  }
  UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(other);
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old");
  EXPECT_EQ(folderEntries(dir_.path()),
            (std::vector<std::string>{"doc.PDB", "out.txt", "second.txt"}));
}

// Ctrl+C in the middle of a copy in waits until the copy in is done: the
// output is then whole, the old tail gone and its links kept, and nothing is
// left beside it. The test hook pauses the run in its copy in, its first
// block written.
TEST_F(Console, CtrlCDuringACopyInWaitsForItsEnd) {
  put("doc.PDB", smallDocument());
  writeFile(dir_.file("out.txt"), std::string(100000, 'o'));
  ASSERT_TRUE(makeHardLink(dir_.file("out.txt"), dir_.file("second.txt")));
  SetEnvironmentVariableW(L"DEVANTREL_OUTPUT_ROAD", L"stop-when-copying");
  ConsoleRun run(dir_.path());
  SetEnvironmentVariableW(L"DEVANTREL_OUTPUT_ROAD", nullptr);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(L"PDB) -> ")) << narrow(run.screen());
  run.type(L"doc\rout.txt\r");
  // The copy in has begun once the output starts with the new text, or
  // cannot be read where its lock keeps readers out.
  auto copyBegun = [&] {
    HANDLE out = CreateFileW(pathOf(dir_.file("out.txt")).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    char first = 'o';
    DWORD n = 0;
    bool read = ReadFile(out, &first, 1, &n, nullptr) != 0;
    bool locked = !read && GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(out);
    return locked || (read && n == 1 && first == '#');
  };
  for (int i = 0; i < 1000 && !copyBegun(); ++i) Sleep(10);
  ASSERT_TRUE(copyBegun());
  run.type(L"\x03");
  DWORD status = run.finish();
  // Ended by the Ctrl+C that waited, or on its own first.
  EXPECT_TRUE(status == static_cast<DWORD>(STATUS_CONTROL_C_EXIT) || status == 0) << status;
  const std::string text = readFile(dir_.file("out.txt"));
  EXPECT_TRUE(text.starts_with("#\n") && text.ends_with("\t\t\"Hello\"\n")) << text.size();
  EXPECT_TRUE(readFile(dir_.file("second.txt")) == text);
  EXPECT_EQ(folderEntries(dir_.path()),
            (std::vector<std::string>{"doc.PDB", "out.txt", "second.txt"}));
}

// Names typed at the console are read as the console has them, in UTF-16,
// whatever its code page; the names on the console show as typed.
TEST_F(Console, NamesInAnyScriptTyped) {
  put("\u65e5\u672c.PDB", smallDocument());
  ConsoleRun run(dir_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(L"PDB) -> "));
  run.type(L"\u65e5\u672c\r");
  ASSERT_TRUE(run.waitFor(L"TXT) -> "));
  run.type(L"B\u00fccher.txt\r");
  EXPECT_EQ(run.finish(), 0u);
  EXPECT_NE(run.screen().find(L"Found database 'Small', 1 records"), std::wstring::npos)
      << narrow(run.screen());
  EXPECT_TRUE(readFile(dir_.file("B\u00fccher.txt")).ends_with("\t\t\"Hello\"\n"));
}

// On a console, control bytes of a document's name show as '?', so that no
// document can send escape sequences to it; the folio source keeps them.
TEST_F(Console, ControlBytesOfTheNameShowAsQuestionMarks) {
  DocumentBuilder doc("Red\x1b[31mText\a");
  doc.addTextResource("Hello");
  Bytes bytes = doc.build();
  writeFile(dir_.file("doc.PDB"), std::string(bytes.begin(), bytes.end()));
  ConsoleRun run(dir_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(L"PDB) -> "));
  run.type(L"doc\rout.txt\r");
  EXPECT_EQ(run.finish(), 0u);
  EXPECT_NE(run.screen().find(L"Found database 'Red?[31mText?', 1 records"), std::wstring::npos)
      << narrow(run.screen());
  EXPECT_NE(readFile(dir_.file("out.txt")).find("'Red\x1b[31mText\a'"), std::string::npos);
}

// On a console, the control codes of a file name (C0, DEL, U+0080-U+009F)
// show as '?' in the Error: line and in the reason, which share the
// console here; every letter shows as it is.
TEST_F(Console, ControlCodesOfAFileNameShowAsQuestionMarks) {
  ConsoleRun run(dir_.path(),
                 L"\"\x1b]0;owned\x07\x1b[2J\x9b"
                 L"31m\u00e9.pdb\" out.txt");
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.finish(), 1u);
  const std::wstring shown = L"?]0;owned??[2J?31m\u00e9.PDB";
  EXPECT_NE(run.screen().find(L"Error: Can't read file " + shown), std::wstring::npos)
      << narrow(run.screen());
  EXPECT_NE(run.screen().find(L"devantrel: " + shown + L": "), std::wstring::npos)
      << narrow(run.screen());
  EXPECT_EQ(run.screen().find(L'\x1b'), std::wstring::npos) << narrow(run.screen());
}

// Started in a console window made for it alone, as by a double-click,
// devantrel.exe ends every road with a line asking for Enter and waits for
// a line or the end of input (Ctrl+Z), keeping its exit status; the line
// starts on a line of its own after the wrong password's message too. With
// its standard streams redirected it ends as always.
TEST_F(Console, OwnConsoleWindowIsHeldUntilEnter) {
  const std::string held = "Press Enter to close this window.";
  put("doc.PDB", smallDocument());
  putLockedDocument();
  struct Case {
    const char* name;
    std::vector<std::string> args;   // for the window helper, up to devantrel's arguments
    std::vector<std::string> steps;  // what the window shows (blanks at the end cut), then keys
    DWORD status;
    std::string out;                     // devantrel's standard output, when redirected
    std::vector<std::string> lastLines;  // what the window shows at the end
  };
  const std::string found = "Found database 'Small', 1 records";
  const std::string resource = "   0. Found object type LABEL";
  const Case cases[] = {
      {"Enter", {"doc", "out.txt"}, {held, "|"}, 0, "", {found, resource, "", held}},
      {"end of input", {"doc", "out.txt"}, {held, "^|"}, 0, "", {found, resource, "", held + "^Z"}},
      {"wrong password",
       {"locked", "out.txt"},
       {"unlock this doc:", "wrong|", held, "|"},
       0xFFFFFFFF,
       "",
       {kPasswordPrompt.substr(0, kPasswordPrompt.size() - 1),
        "Password Incorrect.  Program ending.", "devantrel: wrong password", "", held}},
      {"redirected", {"doc", "out.txt"}, {}, 0, kBanner + found + "\n" + resource + "\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"devantrel_console_window"};
    if (c.out != "") args.push_back("--redirected");
    args.push_back(dir_.path());
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.push_back("--");
    args.push_back(std::filesystem::absolute(DEVANTREL_EXE).string());
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = runProcess(DEVANTREL_CONSOLE_WINDOW_EXE, args, "", dir_.path());
    if (r.status == 125) {
      if (std::getenv("DEVANTREL_NEED_CONSOLE") != nullptr) FAIL() << "no console windows";
      GTEST_SKIP() << "no console windows here (wine without a display)";
    }
    EXPECT_EQ(static_cast<DWORD>(r.status), c.status);
    std::string report;
    for (size_t i = 0; i < c.steps.size(); i += 2) report += "shown: " + c.steps[i] + "\n";
    if (c.out != "") {
      EXPECT_EQ(r.out, c.out);
    } else {
      ASSERT_TRUE(r.out.starts_with(report + "screen:\n")) << r.out;
      std::string last;
      for (const std::string& line : c.lastLines) last += line + "\n";
      EXPECT_TRUE(r.out.ends_with(last)) << r.out;
    }
    std::filesystem::remove(dir_.file("out.txt"));
  }
}

// On a console shared with the process that started it (a shell), the run
// ends as always, with no line asking for Enter.
TEST_F(Console, SharedConsoleIsNotHeld) {
  put("doc.PDB", smallDocument());
  ConsoleRun run(dir_.path());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.waitFor(L"PDB) -> "));
  run.type(L"doc\rout.txt\r");
  EXPECT_EQ(run.finish(), 0u);
  std::wstring shown = run.screen();
  EXPECT_NE(shown.find(L"Found database 'Small', 1 records"), std::wstring::npos) << narrow(shown);
  EXPECT_EQ(shown.find(L"Press Enter"), std::wstring::npos) << narrow(shown);
}

}  // namespace
}  // namespace devantrel::testing
