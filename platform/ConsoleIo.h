// The process's console: standard output for all console text, standard
// error for the reason of a failure, standard input for the typed lines. One implementation per
// platform (platform/posix/ConsoleIo.cpp, platform/windows/ConsoleIo.cpp).
#pragma once

#include "io/ByteSink.h"
#include "io/LineInput.h"

namespace devantrel {

// Writes to standard output.
class ConsoleOutput final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override;
  void writeFromHandler(std::span<const char> bytes) noexcept override;
  // Whether standard output is a terminal.
  static bool isTerminal();
  // Whether it is a terminal that takes bytes 0x80-0x9F as control codes:
  // a POSIX terminal may; the Windows console shows them as characters.
  static bool takesEightBitControls();
};

// Writes to standard error: the one line that tells why a run failed.
class ErrorOutput final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override;
  void writeFromHandler(std::span<const char> bytes) noexcept override;
  // Whether standard error is a terminal, where a long run may show how far
  // it has come.
  static bool isTerminal();
};

// Typed lines from standard input. On a terminal, echo can be turned off;
// while it is off, a signal that ends or stops the process puts it back
// first (see Process.h).
class ConsoleInput final : public LineInput {
 public:
  ConsoleInput();
  ~ConsoleInput() override;
  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  bool readLine(const TakePiece& takePiece) override;
  bool isTerminal() const override { return terminal_; }
  bool setEcho(bool on) override;

 private:
  bool terminal_ = false;
  bool echoOff_ = false;
};

// For the signal handlers, with async-signal-safe calls only: puts the
// terminal's echo back while a line is read with echo off, and turns it off
// again when the process goes on after a stop.
void restoreEchoForSignal();
void silenceEchoAgainForSignal();

}  // namespace devantrel
