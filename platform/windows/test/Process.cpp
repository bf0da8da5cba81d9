/*
 * Runs a child program for the tests and collects its two output streams and exit status, beside
 * helpers for key presses, device checks, links and removing folder trees. A run quotes the
 * arguments into one command line, starts the child on three pipes, closes the child's ends here,
 * then feeds and drains all three at once. The wait for the exit code comes last, after both
 * outputs have ended.
 */
#include "tests/support/Process.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/windows/WideNames.h"
#include "platform/windows/test/Console.h"

namespace devantrel::testing {

// Quotes by the rule the C runtime parses with: backslashes are literal unless a quote follows
// them. A run of n before a quote therefore becomes 2n+1, so one backslash and a quote turn into
// three backslashes and the quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // A trailing run is doubled, or its last backslash would escape the closing quote.
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

// Queues two records, the press and then the release of the same key.
void pressKey(HANDLE in, wchar_t c, WORD key, DWORD state) {
  INPUT_RECORD records[2] = {};
  for (int i = 0; i < 2; ++i) {
    KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
    records[i].EventType = KEY_EVENT;
    event.bKeyDown = i == 0;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = key;
    event.uChar.UnicodeChar = c;
    event.dwControlKeyState = state;
  }
  DWORD n;
  WriteConsoleInputW(in, records, 2, &n);
}
namespace {

// A pipe whose `child` end the child inherits and whose other end stays here.
struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  explicit Pipe(bool childReads) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe");
    // The parent's end must not be inherited: a child holding the write end of its own input would
    // never see that input end.
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
  }
  // Nulls the handle, so the destructor can follow an early close without closing it twice.
  static void close(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
  ~Pipe() {
    close(read);
    close(write);
  }
};

// Returns once every write end is closed and ReadFile fails, so the caller must first close its
// own copy.
void drain(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

const int kWrongPasswordStatus = -1;  // the exit code 0xFFFFFFFF
const char* const kNullDevice = "NUL";
const char* const kFullDevice = nullptr;
const bool kCanLimitFileSize = false;

namespace {

// The C runtime's file functions take no "\\?\" path, so std::filesystem
// cannot remove files with longer paths than 260 characters.
void removeWide(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE found = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (found != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      // DeleteFileW refuses a read-only file, so the attributes are reset first.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        removeWide(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(found, &entry));
    // An open search handle would keep the folder from being removed.
    FindClose(found);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void removeTree(const std::string& folder) {
  // Windows doesn't normalise a path with this prefix, so it has to be absolute and use
  // backslashes already.
  removeWide(L"\\\\?\\" + std::filesystem::absolute(pathOf(folder)).make_preferred().wstring());
}

bool isDevice(const std::string& name) {
  // Zero access is enough to query the type without reading or writing.
  HANDLE device = CreateFileW(widen(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  bool character = GetFileType(device) == FILE_TYPE_CHAR;
  CloseHandle(device);
  return character;
}

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& cwd,
                         std::optional<uint64_t> fileSizeLimit) {
  if (fileSizeLimit) throw std::logic_error("Windows has no file size limit for a process");
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, widen(a));
  }
  // The program's name is resolved here, as the child starts in `cwd`.
  std::wstring application = std::filesystem::absolute(pathOf(program)).wstring();
  std::wstring folder = std::filesystem::absolute(pathOf(cwd)).wstring();

  Pipe in(true), out(false), err(false);
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in.read;
  start.hStdOutput = out.write;
  start.hStdError = err.write;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.c_str(), &start, &child)) {
    throw std::runtime_error("cannot start " + program);
  }
  CloseHandle(child.hThread);
  // While a write end stays open here, the drains below would never finish, even after the child
  // exits.
  Pipe::close(in.read);
  Pipe::close(out.write);
  Pipe::close(err.write);

  ProcessResult result;
  // Input gets its own thread because a child blocked on a full output pipe stops reading. A
  // failed write, as when the child exits early, just ends the loop.
  std::thread writer([&] {
    DWORD n = 0;
    size_t written = 0;
    while (written < input.size() &&
           WriteFile(in.write, input.data() + written, static_cast<DWORD>(input.size() - written),
                     &n, nullptr)) {
      written += n;
    }
    // Closing signals the end of input to the child.
    Pipe::close(in.write);
  });
  std::thread errors([&] { drain(err.read, result.err); });
  drain(out.read, result.out);
  writer.join();
  errors.join();
  // Before the exit, the code read below would be STILL_ACTIVE.
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  // 0xFFFFFFFF becomes -1 here, which is how kWrongPasswordStatus can match.
  result.status = static_cast<int>(code);
  return result;
}

bool makeHardLink(const std::string& existing, const std::string& link) {
  return CreateHardLinkW(pathOf(link).c_str(), pathOf(existing).c_str(), nullptr);
}

bool makeSymbolicLink(const std::string& target, const std::string& link) {
  // wine 8 answers success and makes nothing.
  return CreateSymbolicLinkW(pathOf(link).c_str(), pathOf(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         fileExists(link);
}

}  // namespace devantrel::testing
