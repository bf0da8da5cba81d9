// Lines typed by the user, read a piece at a time, so that a line of any
// length takes constant memory.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>

namespace devantrel {

class LineInput {
 public:
  // Takes the characters of a line, in order, a piece at a time.
  using TakePiece = std::function<void(std::string_view)>;

  virtual ~LineInput() = default;
  // Reads one line and hands its characters to `takePiece`, without the line
  // end. False when the input ended before any character of the line; a
  // last line without a line end is a line.
  virtual bool readLine(const TakePiece& takePiece) = 0;
  // Whether the lines come from a terminal, which echoes what is typed.
  virtual bool isTerminal() const { return false; }
  // Turns the terminal's echo off or back on; false where there is none.
  virtual bool setEcho(bool /*on*/) { return false; }
};

// Reads one line from `nextByte` (a byte as 0 to 255, or a negative value at
// the end of the input) and hands it to `takePiece` in chunks, as
// LineInput::readLine does.
template <typename NextByte>
bool readLineInPieces(NextByte nextByte, const LineInput::TakePiece& takePiece) {
  char chunk[4096];
  size_t length = 0;
  bool any = false;
  for (int c = nextByte(); c >= 0; c = nextByte()) {
    any = true;
    if (c == '\n') break;
    chunk[length++] = static_cast<char>(c);
    if (length == sizeof chunk) {
      takePiece({chunk, length});
      length = 0;
    }
  }
  if (length != 0) takePiece({chunk, length});
  return any;
}

// Lines from a stream: a string in tests and in-process runs.
class StreamLineInput : public LineInput {
 public:
  explicit StreamLineInput(std::istream& in) : in_(in) {}
  bool readLine(const TakePiece& takePiece) override;

 private:
  std::istream& in_;
};

}  // namespace devantrel
