#include "platform/ConsoleIo.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "platform/posix/AllSignalsBlocked.h"
#include "platform/posix/NativeIo.h"
#include "platform/posix/SignalWatch.h"

namespace devantrel {
namespace {

// The terminal's settings while a line is read with echo off: read by the
// signal handlers, so set before echo goes off and cleared only once it is
// back on.
std::atomic<bool> gEchoOff{false};
termios gSaved;
termios gSilent;

// Standard input is read straight from its descriptor in blocks; nothing
// else in the process reads it, so what a block holds beyond the line asked
// for waits here for the next line.
std::array<char, 4096> gInput;
size_t gInputStart = 0, gInputEnd = 0;

// The next byte of standard input, or -1 at its end or on a read error.
int nextInputByte() {
  if (gInputStart == gInputEnd) {
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, gInput.data(), gInput.size());
      // A standard input made non-blocking by whoever shares it stays so:
      // the read waits until there is something to read.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd ready = {STDIN_FILENO, POLLIN, 0};
        ::poll(&ready, 1, -1);
        errno = EINTR;
      }
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    gInputStart = 0;
    gInputEnd = static_cast<size_t>(n);
  }
  return static_cast<unsigned char>(gInput[gInputStart++]);
}

}  // namespace

bool ConsoleOutput::write(std::span<const char> bytes) { return writeAll(STDOUT_FILENO, bytes); }

bool ErrorOutput::write(std::span<const char> bytes) { return writeAll(STDERR_FILENO, bytes); }

// write itself keeps nothing back: the handler writes as it does.
void ConsoleOutput::writeFromHandler(std::span<const char> bytes) noexcept {
  writeAll(STDOUT_FILENO, bytes);
}

void ErrorOutput::writeFromHandler(std::span<const char> bytes) noexcept {
  writeAll(STDERR_FILENO, bytes);
}

bool ConsoleOutput::isTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool ErrorOutput::isTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool ConsoleOutput::takesEightBitControls() { return isTerminal(); }

ConsoleInput::ConsoleInput() : terminal_(::isatty(STDIN_FILENO) == 1) {}

ConsoleInput::~ConsoleInput() { setEcho(true); }

bool ConsoleInput::readLine(const TakePiece& takePiece) {
  return readLineInPieces(nextInputByte, takePiece);
}

bool ConsoleInput::setEcho(bool on) {
  if (!terminal_ || on != echoOff_) return false;
  if (on) {
    // Put back, then marked back, with every signal held off in between: a
    // stop that came there would find echo still marked off and, once
    // continued, turn it off again for the rest of the run. A signal held
    // meanwhile comes once both are done.
    AllSignalsBlocked held;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    gEchoOff = false;
    echoOff_ = false;
    return true;
  }
  // A signal that ends or stops the run puts echo back from here on.
  startSignalWatch();
  if (::tcgetattr(STDIN_FILENO, &gSaved) != 0) return false;
  gSilent = gSaved;
  gSilent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  gEchoOff = true;
  // TCSANOW keeps what was typed ahead.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &gSilent) != 0) {
    gEchoOff = false;
    return false;
  }
  echoOff_ = true;
  return true;
}

void restoreEchoForSignal() {
  if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}

void silenceEchoAgainForSignal() {
  if (gEchoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSilent);
}

}  // namespace devantrel
