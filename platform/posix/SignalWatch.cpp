#include "platform/posix/SignalWatch.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>

#include "platform/ConsoleIo.h"
#include "platform/Files.h"
#include "platform/OutputWatch.h"
#include "platform/posix/AllSignalsBlocked.h"

namespace devantrel {
namespace {

std::atomic<bool> gAllowed{false};
// Never touched by a handler: only the threads that start the watch.
std::once_flag gStarted;

// Signals whose default action ends the process, raised from outside: the
// handler cleans up, then raises the signal again with its default action.
// SIGPIPE and SIGXFSZ are not among them: they are ignored (prepareProcess),
// so that the write fails and the write-failure road follows.
// The signals that not every POSIX system has are named only where they are.
constexpr std::array kEndingSignals = {
    SIGHUP,    SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGPROF, SIGVTALRM, SIGXCPU, SIGTRAP, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
// Signals of a fault in the program itself: the handler cleans up and puts
// back the action there was before (a sanitizer's report, or the default),
// which the fault meets again when the handler returns.
constexpr std::array kFaultSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Signals that stop the process from the terminal.
constexpr std::array kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

struct sigaction gPreviousFault[kFaultSignals.size()];

// The watch's ending, then echo back; where another thread's handler ends
// the process already, this one waits for it.
void cleanUp() {
  if (!endOutputsForSignal()) waitForTheEnd();
  restoreEchoForSignal();
}

// The mask a thread had before its outermost step under way.
thread_local sigset_t tMaskBeforeStep;

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Sets the action of `signal`, all other signals blocked while it runs, so
// that a second signal cannot cut the removal of the output short.
void setAction(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

// Gives `signal` the handler of `action`, in one call, unless it was
// ignored when the process started: then the ignoring is put back. Called
// with every signal blocked, so that none comes in between; setting
// SIG_IGN drops one that came meanwhile. The action there was goes to
// `previous`.
void takeOver(int signal, struct sigaction action, struct sigaction* previous = nullptr) {
  struct sigaction before = {};
  sigfillset(&action.sa_mask);
  if (::sigaction(signal, &action, &before) != 0) return;
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) {
    ::sigaction(signal, &before, nullptr);
  }
  if (previous != nullptr) *previous = before;
}

void takeOver(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  takeOver(signal, action);
}

extern "C" void onEndingSignal(int signal) {
  int savedErrno = errno;
  cleanUp();
  setAction(signal, SIG_DFL);
  unblock(signal);
  ::raise(signal);
  errno = savedErrno;
}

extern "C" void onFaultSignal(int signal, siginfo_t* info, void*) {
  cleanUp();
  for (size_t i = 0; i < kFaultSignals.size(); ++i) {
    if (kFaultSignals[i] == signal) ::sigaction(signal, &gPreviousFault[i], nullptr);
  }
  // A fault comes again when the handler returns; a signal sent by kill()
  // or raise() (SIGABRT from abort() among them) must be raised again.
  if (info == nullptr || info->si_code <= 0 || signal == SIGABRT) {
    unblock(signal);
    ::raise(signal);
  }
}

extern "C" void onStopSignal(int signal) {
  int savedErrno = errno;
  restoreEchoForSignal();
  setAction(signal, SIG_DFL);
  unblock(signal);
  ::raise(signal);  // the process stops here until it is continued
  setAction(signal, onStopSignal);
  silenceEchoAgainForSignal();
  errno = savedErrno;
}

}  // namespace

void allowSignalWatch() { gAllowed = true; }

void startSignalWatch() {
  if (!gAllowed.load()) return;
  // A caller that comes while another thread installs the handlers waits
  // until every one is in place.
  std::call_once(gStarted, [] {
    AllSignalsBlocked held;
    for (int signal : kEndingSignals) takeOver(signal, onEndingSignal);
#ifdef SIGRTMIN
    // The real-time signals, where the system has them.
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) takeOver(signal, onEndingSignal);
#endif
    for (size_t i = 0; i < kFaultSignals.size(); ++i) {
      struct sigaction action = {};
      action.sa_sigaction = onFaultSignal;
      action.sa_flags = SA_SIGINFO;
      takeOver(kFaultSignals[i], action, &gPreviousFault[i]);
    }
    for (int signal : kStopSignals) takeOver(signal, onStopSignal);
  });
}

// The watch starts the first time a step on an output is under way: an
// output's open puts it on the watch with one.
void holdHandlerOff() {
  startSignalWatch();
  sigset_t all;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &tMaskBeforeStep);
}

void letHandlerIn() { ::pthread_sigmask(SIG_SETMASK, &tMaskBeforeStep, nullptr); }

void pauseBriefly() noexcept {
  struct timespec pause = {0, 1000 * 1000};
  ::nanosleep(&pause, nullptr);
}

void waitForTheEnd() noexcept {
  for (;;) pauseBriefly();
}

}  // namespace devantrel
