// Lines typed by the user, read a piece at a time, so that a line of any
// length takes constant memory.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <span>
#include <string>
#include <string_view>

namespace devantrel {

class LineInput {
 public:
  // Takes the characters of a line, in order, a piece at a time.
  using Piece = std::function<void(std::string_view)>;

  virtual ~LineInput() = default;
  // Reads one line and hands its characters to `piece`, without the line
  // end. False when the input ended before any character of the line; a
  // last line without a line end is a line.
  virtual bool readLine(const Piece& piece) = 0;
  // Whether the lines come from a terminal, which echoes what is typed.
  virtual bool isTerminal() const { return false; }
  // Turns the terminal's echo off or back on; false where there is none.
  virtual bool setEcho(bool /*on*/) { return false; }
};

// Lines from a stream: the console's standard input, or a string in tests.
class StreamLineInput : public LineInput {
 public:
  explicit StreamLineInput(std::istream& in) : in_(in) {}
  bool readLine(const Piece& piece) override;

 private:
  std::istream& in_;
};

// Lines held in memory, one for each answer a user would type; the input
// ends after the last of them.
class LinesInput final : public LineInput {
 public:
  explicit LinesInput(std::span<const std::string> lines) : lines_(lines) {}
  bool readLine(const Piece& piece) override;
  // How many lines were asked for, also beyond the last one held.
  size_t linesAsked() const { return asked_; }

 private:
  std::span<const std::string> lines_;
  size_t asked_ = 0;
};

}  // namespace devantrel
