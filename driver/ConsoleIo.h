// The process's console: standard input and standard output.
#pragma once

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

// Lines from a stream. When `terminalFd` is a terminal, a hidden line is read
// with echo off, which is restored afterwards, also when the process is
// interrupted while the line is typed.
class StreamLineInput final : public LineInput {
 public:
  explicit StreamLineInput(std::istream& in, int terminalFd = -1)
      : in_(in), terminalFd_(terminalFd) {}
  bool readLine(std::string& line, bool hidden) override;
  bool isTerminal() const override { return terminalFd_ >= 0; }

 private:
  bool readPlainLine(std::string& line);

  std::istream& in_;
  int terminalFd_;
};

}  // namespace devantrel
