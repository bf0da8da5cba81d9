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
  virtual bool readLine(std::string& line) = 0;
  // Whether the lines come from a terminal, which echoes what is typed.
  virtual bool isTerminal() const { return false; }
  // Turns the terminal's echo off or back on; false where there is none.
  virtual bool setEcho(bool /*on*/) { return false; }
};

struct Console {
  TextOutput& out;
  LineInput& in;

  // Shows everything written so far (a prompt), then reads a line. A hidden
  // line is read with echo off, turned off before the prompt shows so that
  // nothing typed after it can be echoed.
  bool readLine(std::string& line, bool hidden = false) {
    bool echoOff = hidden && in.setEcho(false);
    out.flush();
    bool got = in.readLine(line);
    if (echoOff) in.setEcho(true);
    return got;
  }
};

}  // namespace devantrel
