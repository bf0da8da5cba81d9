#include "platform/Process.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <future>

#include "platform/ConsoleIo.h"
#include "platform/Files.h"
#include "platform/OutputWatch.h"
#include "platform/windows/WideNames.h"

namespace devantrel {
namespace {

std::atomic<OutputFile*> gOutput{nullptr};
HANDLE gMainThread = nullptr;
// The output's writer thread while it runs (startWriterThread), held by the
// console control handler with the main thread.
std::atomic<HANDLE> gWriterThread{nullptr};
// Held while an output is removed, so that the console control handler
// never stops the main thread halfway through a removal.
SRWLOCK gRemoval = SRWLOCK_INIT;

void cleanUp() {
  if (OutputFile* output = gOutput.exchange(nullptr)) discardWatched(*output);
  restoreEchoForSignal();
}

// Holds `thread`: SuspendThread returns before the thread has stopped;
// asking for its context waits until it has.
void hold(HANDLE thread) {
  SuspendThread(thread);
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(thread, &context);
}

// Ctrl+C, Ctrl+Break, the console window closed, logoff and shutdown: the
// run ends as a signal ends it on POSIX. The handler runs on a thread of its
// own, so the main thread (and the output's writer thread) is held first,
// and outside the heap's lock, so that the clean-up cannot wait for a lock
// a held thread has; the clean-up opens only full "\\?\" paths, which take
// no other lock of the process. The status is the one Windows gives a
// process ended by Ctrl+C. A Ctrl+C that the process was started to ignore
// never comes here.
BOOL WINAPI onConsoleControl(DWORD /*event*/) {
  // Never given back: the process ends here.
  AcquireSRWLockExclusive(&gRemoval);
  if (gMainThread != nullptr) {
    HeapLock(GetProcessHeap());
    hold(gMainThread);
    // A writer still writing finishes the write it is in (it stops on its
    // way back from the system) before its handle is closed.
    if (HANDLE writer = gWriterThread.load()) hold(writer);
    HeapUnlock(GetProcessHeap());
  }
  cleanUp();
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

// A fault in the program itself: clean up, then let Windows end the process
// as it would have.
LONG WINAPI onFault(EXCEPTION_POINTERS* /*exception*/) {
  cleanUp();
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void onAbort(int /*signal*/) { cleanUp(); }

// Whether the console was made for this process, which is then the only one
// attached to it (a double-click, a shortcut, "start"; from cmd, PowerShell
// or a script the shell is attached too), and both standard input and
// output are on it, so that a line typed there can be waited for.
bool consoleIsOwn() {
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) {
    return false;
  }
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}
bool gOwnConsole = false;

// Puts the null device in place of a standard handle that is missing or not
// valid, so that no handle the run opens is ever taken for it.
void openIfClosed(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetLastError(NO_ERROR);
    if (GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR) return;
  }
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
}

}  // namespace

void prepareProcess() {
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) openIfClosed(which);
  gOwnConsole = consoleIsOwn();
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gMainThread,
                  THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
  SetUnhandledExceptionFilter(onFault);
  std::signal(SIGABRT, onAbort);
}

// The line starts on a line of its own also after a message without a line
// end (the wrong password's).
void holdOwnConsole(Console& console) {
  if (!gOwnConsole) return;
  console.out.put("\nPress Enter to close this window.");
  console.readLine([](std::string_view) {});
}

void watchOutput(OutputFile& output) { gOutput.store(&output); }

bool settleOutput(OutputFile& output, bool (*step)(OutputFile&)) {
  AcquireSRWLockExclusive(&gRemoval);
  OutputFile* watched = &output;
  gOutput.compare_exchange_strong(watched, nullptr);
  bool settled = step(output);
  ReleaseSRWLockExclusive(&gRemoval);
  return settled;
}

std::thread startWriterThread(std::function<void()> body) {
  // The thread is known to the handler before it is handed anything to
  // write; it is taken off, under the removal lock, once it is done.
  std::promise<void> known;
  std::future<void> isKnown = known.get_future();
  std::thread thread([body = std::move(body), &known] {
    HANDLE self = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
    gWriterThread.store(self);
    known.set_value();
    body();
    AcquireSRWLockExclusive(&gRemoval);
    gWriterThread.store(nullptr);
    ReleaseSRWLockExclusive(&gRemoval);
    if (self != nullptr) CloseHandle(self);
  });
  isKnown.wait();
  return thread;
}

std::vector<std::string> processArguments(int /*argc*/, char** /*argv*/) {
  // The arguments as typed, in UTF-16, whatever the code page; the C
  // runtime's argv has lost every character outside it.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

}  // namespace devantrel
