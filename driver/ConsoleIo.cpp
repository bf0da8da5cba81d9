/*
 * Connects the console to a file descriptor for output and a stream for input, and can turn the
 * terminal's echo off while a line is typed. The settings are saved twice: in the object for
 * setEcho(true), and in globals for the signal handler, which cannot reach the object.
 */
#include "driver/ConsoleIo.h"

#include <unistd.h>

#include <array>
#include <csignal>

#include "driver/Files.h"

namespace devantrel {

bool FdSink::write(std::span<const char> bytes) { return writeAll(fd_, bytes); }

bool StreamLineInput::readLine(std::string& line) {
  // std::getline leaves the string alone when the stream has already failed, so old text would
  // survive without this.
  line.clear();
  return static_cast<bool>(std::getline(in_, line));
}

namespace {

// The settings to put back if a signal ends the process while echo is off.
// Only async-signal-safe calls touch them in the handler.
int gEchoFd = -1;
termios gSavedTerminal;
constexpr std::array kRestoringSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gPreviousActions[kRestoringSignals.size()];

extern "C" void restoreEchoAndReraise(int signal) {
  if (gEchoFd >= 0) ::tcsetattr(gEchoFd, TCSANOW, &gSavedTerminal);
  // With the default action back in place, the raised signal ends the process as that signal would
  // have.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void restoreSignalActions() {
  for (size_t i = 0; i < kRestoringSignals.size(); ++i) {
    ::sigaction(kRestoringSignals[i], &gPreviousActions[i], nullptr);
  }
}

}  // namespace

bool StreamLineInput::setEcho(bool on) {
  // False means nothing changed: there is no terminal, or echo is already as asked.
  if (terminalFd_ < 0 || on != echoOff_) return false;
  if (on) {
    ::tcsetattr(terminalFd_, TCSANOW, &saved_);
    gEchoFd = -1;
    restoreSignalActions();
    echoOff_ = false;
    return true;
  }
  if (::tcgetattr(terminalFd_, &saved_) != 0) return false;
  // Settings first, then descriptor, then handlers, and echo off last: a signal at any step finds
  // valid settings to put back.
  gSavedTerminal = saved_;
  gEchoFd = terminalFd_;
  struct sigaction handler = {};
  handler.sa_handler = restoreEchoAndReraise;
  for (size_t i = 0; i < kRestoringSignals.size(); ++i) {
    ::sigaction(kRestoringSignals[i], &handler, &gPreviousActions[i]);
  }
  termios silent = saved_;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // TCSANOW keeps what was typed ahead.
  if (::tcsetattr(terminalFd_, TCSANOW, &silent) != 0) {
    gEchoFd = -1;
    restoreSignalActions();
    return false;
  }
  echoOff_ = true;
  return true;
}

// Does nothing unless echo is still off.
StreamLineInput::~StreamLineInput() { setEcho(true); }

}  // namespace devantrel
