#include "platform/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/ConsoleIo.h"
#include "platform/Files.h"

namespace devantrel {
namespace {

std::atomic<OutputFile*> gOutput{nullptr};

// Signals whose default action ends the process, raised from outside: the
// handler cleans up, then raises the signal again with its default action.
// SIGPIPE and SIGXFSZ are not among them: they are ignored, so that the
// write fails and the write-failure road follows.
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

void cleanUp() {
  if (OutputFile* output = gOutput.exchange(nullptr)) output->discard();
  restoreEchoForSignal();
}

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Sets the action of `signal`, all other signals blocked while it runs, so
// that a second signal cannot cut the removal of the output short.
void setAction(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

bool ignoredAtStart(int signal) {
  struct sigaction previous;
  return ::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN;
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

// Opens a closed standard descriptor on the null device; the lowest free
// descriptor is the one that is closed. When even that fails, the run ends
// at once: a file opened later would take the console's place.
void openIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int opened = ::open("/dev/null", O_RDWR);
  if (opened < 0) ::_exit(1);
  if (opened != fd) {
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

void prepareProcess() {
  for (int fd = 0; fd < 3; ++fd) openIfClosed(fd);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A signal ignored when the run started (nohup) stays ignored.
  for (int signal : kEndingSignals) {
    if (!ignoredAtStart(signal)) setAction(signal, onEndingSignal);
  }
#ifdef SIGRTMIN
  // The real-time signals, where the system has them.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    if (!ignoredAtStart(signal)) setAction(signal, onEndingSignal);
  }
#endif
  for (size_t i = 0; i < kFaultSignals.size(); ++i) {
    if (ignoredAtStart(kFaultSignals[i])) continue;
    struct sigaction action = {};
    action.sa_sigaction = onFaultSignal;
    action.sa_flags = SA_SIGINFO;
    sigfillset(&action.sa_mask);
    ::sigaction(kFaultSignals[i], &action, &gPreviousFault[i]);
  }
  for (int signal : kStopSignals) {
    if (!ignoredAtStart(signal)) setAction(signal, onStopSignal);
  }
}

// A terminal outlives the process on POSIX: nothing to hold.
void holdOwnConsole(Console& /*console*/) {}

void setOutputToDiscard(OutputFile* output) { gOutput.store(output); }

namespace {

// Takes `output` off the watch and commits or discards it with every signal
// blocked: none may cut either short, nor discard a committed output.
bool settle(OutputFile& output, bool keep) {
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  gOutput.store(nullptr);
  bool kept = false;
  if (keep) {
    kept = output.commit();
  } else {
    output.discard();
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return kept;
}

}  // namespace

bool commitOutput(OutputFile& output) { return settle(output, true); }

void discardOutput(OutputFile& output) { settle(output, false); }

std::thread startWriterThread(std::function<void()> body) {
  // A new thread takes the mask of the thread that makes it.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  // The mask goes back as it was also where no thread can start.
  struct Restore {
    const sigset_t& mask;
    ~Restore() { ::pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{previous};
  return std::thread(std::move(body));
}

std::vector<std::string> processArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace devantrel
