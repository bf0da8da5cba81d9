// devantrel_console_window: starts a program in a console window made for
// it alone, as a double-click does, types into that window and tells what
// it showed. The tests run it to see what devantrel.exe does in such a
// window; being a process of its own, it can leave its console and join the
// program's, which the test process, on the console its other tests need,
// cannot.
//
//   devantrel_console_window [--redirected] FOLDER [SHOWN KEYS]... -- PROGRAM [ARG]...
//
// Starts PROGRAM with its arguments in FOLDER in a new console. Once a new
// entry appears in FOLDER (by then the program has started its run, and
// has long found out whose console it is on), joins that console; then,
// for each pair, waits until the console shows SHOWN and types KEYS ('|'
// is Enter, '^' Ctrl+Z). Waits for the program to end, then writes to
// standard output one line "shown: SHOWN" for each text shown while the
// program was still running, and "screen:" followed by the console's
// lines. With --redirected the program's standard streams are this
// process's own instead of the console's, and the program is only waited
// for. Ends with the program's exit status, or 125 when no console window
// can be made here (wine without a display).
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/WideNames.h"
#include "platform/windows/test/Console.h"

namespace {

using devantrel::narrow;
using devantrel::testing::appendQuoted;
using devantrel::testing::pressKey;

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kNoConsoleWindow = 125;

std::set<std::wstring> entriesOf(const std::wstring& folder) {
  std::set<std::wstring> names;
  for (auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename());
  return names;
}

// Whether a console made here has a window to show it in: wine without a
// display makes consoles that are none.
bool consoleWindowsWork() {
  if (!AllocConsole()) return false;
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  bool works = GetConsoleMode(out, &mode) != 0;
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  FreeConsole();
  return works;
}

bool running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// The console's lines, blanks at their ends cut and empty lines at the end
// left out.
std::vector<std::wstring> screenOf(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return {};
  auto width = static_cast<size_t>(info.dwSize.X);
  std::wstring cells(width * static_cast<size_t>(info.dwSize.Y), L' ');
  DWORD n = 0;
  ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cells.size()), {0, 0}, &n);
  cells.resize(n);
  std::vector<std::wstring> lines;
  for (size_t at = 0; at < cells.size(); at += width) {
    std::wstring line = cells.substr(at, width);
    line.erase(line.find_last_not_of(L' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

bool shows(HANDLE out, const std::wstring& text) {
  for (const std::wstring& line : screenOf(out)) {
    if (line.find(text) != std::wstring::npos) return true;
  }
  return false;
}

void type(HANDLE in, const std::wstring& keys) {
  for (wchar_t key : keys) {
    wchar_t c = key == L'|' ? L'\r' : key == L'^' ? wchar_t{0x1A} : key;
    WORD code = key == L'|' ? VK_RETURN : key == L'^' ? 'Z' : 0;
    pressKey(in, c, code, key == L'^' ? LEFT_CTRL_PRESSED : 0);
  }
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv + 1, argv + count);
  LocalFree(argv);
  bool redirected = !args.empty() && args[0] == L"--redirected";
  if (redirected) args.erase(args.begin());
  size_t end = 1;
  while (end < args.size() && args[end] != L"--") ++end;
  if (args.empty() || end + 1 >= args.size()) return 2;
  const std::wstring folder = std::filesystem::absolute(args[0]);
  std::wstring line;
  for (size_t i = end + 1; i < args.size(); ++i) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, args[i]);
  }
  std::wstring program = std::filesystem::absolute(args[end + 1]);

  // The report goes to this process's standard output, whatever console
  // it joins later.
  HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  if (!redirected && !consoleWindowsWork()) return kNoConsoleWindow;
  std::set<std::wstring> before = entriesOf(folder);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  if (redirected) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = report;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, redirected,
                      CREATE_NEW_CONSOLE, nullptr, folder.c_str(), &start, &child)) {
    return 3;
  }

  std::string text;
  HANDLE out = INVALID_HANDLE_VALUE;
  if (!redirected) {
    auto deadline = Clock::now() + kPatience;
    while (running(child.hProcess) && entriesOf(folder) == before && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    DWORD mode = 0;
    if (running(child.hProcess) && AttachConsole(child.dwProcessId)) {
      constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
      HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                              OPEN_EXISTING, 0, nullptr);
      out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING, 0,
                        nullptr);
      if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode)) {
        TerminateProcess(child.hProcess, 1);
        return kNoConsoleWindow;
      }
      for (size_t i = 1; i + 1 < end; i += 2) {
        deadline = Clock::now() + kPatience;
        while (running(child.hProcess) && !shows(out, args[i]) && Clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!running(child.hProcess) || !shows(out, args[i])) break;
        text += "shown: " + narrow(args[i]) + "\n";
        type(in, args[i + 1]);
      }
    }
  }
  if (WaitForSingleObject(child.hProcess, 30000) != WAIT_OBJECT_0) {
    text += "still running\n";
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, INFINITE);
  }
  if (out != INVALID_HANDLE_VALUE) {
    text += "screen:\n";
    for (const std::wstring& shown : screenOf(out)) text += narrow(shown) + "\n";
  }
  DWORD n = 0;
  WriteFile(report, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
