#include "platform/Process.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <future>
#include <vector>

#include "platform/ConsoleIo.h"
#include "platform/Files.h"
#include "platform/OutputWatch.h"
#include "platform/windows/WideNames.h"

namespace devantrel {
namespace {

HANDLE gMainThread = nullptr;
// The writer threads while they run (startWriterThread), held by the
// console control handler with the main thread; the lock is the handler's
// for good once it takes it.
SRWLOCK gThreadsLock = SRWLOCK_INIT;
std::vector<HANDLE> gWriterThreads;

// The watch's ending, then echo back; where another thread's handler ends
// the process already, this one waits for it.
void cleanUp() {
  if (!endOutputsForSignal()) waitForTheEnd();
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
  // Never given back: the process ends here. The steps on outputs under way
  // finish first, and no other starts (endOutputsForSignal), so that no
  // thread is held halfway through one.
  if (!beginEndingOutputs()) waitForTheEnd();
  AcquireSRWLockExclusive(&gThreadsLock);
  if (gMainThread != nullptr) {
    HeapLock(GetProcessHeap());
    hold(gMainThread);
    // A writer still writing finishes the write it is in (it stops on its
    // way back from the system) before its handle is closed.
    for (HANDLE writer : gWriterThreads) hold(writer);
    HeapUnlock(GetProcessHeap());
  }
  finishEndingOutputs();
  restoreEchoForSignal();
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

// The console control handler is set by prepareProcess, before anything
// else.
void startSignalWatch() {}

// The console control handler runs on a thread of its own, which waits
// for the steps under way: nothing to hold off on the calling thread.
void holdHandlerOff() {}
void letHandlerIn() {}

void pauseBriefly() noexcept { Sleep(1); }

void waitForTheEnd() noexcept {
  for (;;) Sleep(INFINITE);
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
    if (self != nullptr) {
      AcquireSRWLockExclusive(&gThreadsLock);
      gWriterThreads.push_back(self);
      ReleaseSRWLockExclusive(&gThreadsLock);
    }
    known.set_value();
    body();
    if (self != nullptr) {
      AcquireSRWLockExclusive(&gThreadsLock);
      std::erase(gWriterThreads, self);
      ReleaseSRWLockExclusive(&gThreadsLock);
      CloseHandle(self);
    }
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
