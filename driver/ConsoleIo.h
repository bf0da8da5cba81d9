// The process's console: standard input and standard output.
#pragma once

#include <termios.h>

#include <istream>
#include <string>

#include "objects/Console.h"
#include "objects/TextOutput.h"

namespace devantrel {

// Writes to a file descriptor, standard output for the console.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const char> bytes) override;

 private:
  int fd_;
};

// Lines from a stream. When `terminalFd` is the terminal the stream reads,
// echo can be turned off; while it is off, a signal that ends the process
// puts the terminal's settings back first.
class StreamLineInput final : public LineInput {
 public:
  explicit StreamLineInput(std::istream& in, int terminalFd = -1)
      : in_(in), terminalFd_(terminalFd) {}
  ~StreamLineInput() override;
  bool readLine(std::string& line) override;
  bool isTerminal() const override { return terminalFd_ >= 0; }
  bool setEcho(bool on) override;

 private:
  std::istream& in_;
  int terminalFd_;
  bool echoOff_ = false;
  termios saved_{};
};

}  // namespace devantrel
