#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "driver/ConsoleIo.h"

namespace devantrel {
namespace {

// The terminal's settings while a line is read with echo off: read by the
// signal handlers, so set before echo goes off and cleared after it is back.
volatile std::sig_atomic_t gEchoOff = 0;
termios gSaved;
termios gSilent;

bool writeAll(int fd, std::span<const char> bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left != 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Standard input read straight from its descriptor, so that nothing beyond
// the lines asked for is taken from it.
std::array<char, 4096> gInput;
size_t gInputStart = 0, gInputEnd = 0;

// The next byte of standard input, or -1 at its end or on a read error.
int nextInputByte() {
  if (gInputStart == gInputEnd) {
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, gInput.data(), gInput.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    gInputStart = 0;
    gInputEnd = static_cast<size_t>(n);
  }
  return static_cast<unsigned char>(gInput[gInputStart++]);
}

}  // namespace

bool ConsoleOutput::write(std::span<const char> bytes) { return writeAll(STDOUT_FILENO, bytes); }

bool ConsoleOutput::isTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

ConsoleInput::ConsoleInput() : terminal_(::isatty(STDIN_FILENO) == 1) {}

ConsoleInput::~ConsoleInput() { setEcho(true); }

bool ConsoleInput::readLine(const Piece& piece) {
  std::array<char, 4096> chunk;
  size_t length = 0;
  bool any = false;
  for (int c = nextInputByte(); c >= 0; c = nextInputByte()) {
    any = true;
    if (c == '\n') break;
    chunk[length++] = static_cast<char>(c);
    if (length == chunk.size()) {
      piece({chunk.data(), length});
      length = 0;
    }
  }
  if (length != 0) piece({chunk.data(), length});
  return any;
}

bool ConsoleInput::setEcho(bool on) {
  if (!terminal_ || on != echoOff_) return false;
  if (on) {
    gEchoOff = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
    echoOff_ = false;
    return true;
  }
  if (::tcgetattr(STDIN_FILENO, &gSaved) != 0) return false;
  gSilent = gSaved;
  gSilent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  gEchoOff = 1;
  // TCSANOW keeps what was typed ahead.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &gSilent) != 0) {
    gEchoOff = 0;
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
