#include "driver/ConsoleIo.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace devantrel {

bool FdSink::write(std::span<const char> bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left != 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool StreamLineInput::readPlainLine(std::string& line) {
  line.clear();
  if (!std::getline(in_, line)) return false;
  return true;
}

namespace {

// The terminal settings to put back if a signal ends the process while echo
// is off. Only async-signal-safe calls touch them in the handler.
int gEchoFd = -1;
termios gSavedTerminal;
constexpr std::array kRestoringSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreEchoAndReraise(int signal) {
  if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSANOW, &gSavedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

bool StreamLineInput::readLine(std::string& line, bool hidden) {
  termios settings;
  if (!hidden || terminalFd_ < 0 || ::tcgetattr(terminalFd_, &settings) != 0) {
    return readPlainLine(line);
  }
  gSavedTerminal = settings;
  gEchoFd = terminalFd_;
  struct sigaction handler = {}, previous[kRestoringSignals.size()];
  handler.sa_handler = restoreEchoAndReraise;
  for (size_t i = 0; i < kRestoringSignals.size(); ++i) {
    ::sigaction(kRestoringSignals[i], &handler, &previous[i]);
  }
  termios silent = settings;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(terminalFd_, TCSANOW, &silent);
  bool got = readPlainLine(line);
  ::tcsetattr(terminalFd_, TCSANOW, &settings);
  gEchoFd = -1;
  for (size_t i = 0; i < kRestoringSignals.size(); ++i) {
    ::sigaction(kRestoringSignals[i], &previous[i], nullptr);
  }
  return got;
}

}  // namespace devantrel
