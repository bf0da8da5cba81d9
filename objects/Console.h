// The console of a run: buffered text out, typed lines in.
#pragma once

#include <string>

#include "objects/TextOutput.h"

namespace devantrel {

// Lines typed by the user.
class LineInput {
 public:
  virtual ~LineInput() = default;
  // Reads one line without its line end. False when the input ended before
  // any character of the line; a last line without a line end is a line.
  // With `hidden`, what is typed is not echoed where the input can echo.
  virtual bool readLine(std::string& line, bool hidden) = 0;
  // Whether the lines come from a terminal, which echoes what is typed.
  virtual bool isTerminal() const { return false; }
};

struct Console {
  TextOutput& out;
  LineInput& in;

  // Shows everything written so far (a prompt), then reads a line.
  bool readLine(std::string& line, bool hidden = false) {
    out.flush();
    return in.readLine(line, hidden);
  }
};

}  // namespace devantrel
