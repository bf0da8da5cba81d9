#include "io/LineInput.h"

#include <array>

namespace devantrel {

bool StreamLineInput::readLine(const Piece& piece) {
  std::streambuf* stream = in_.rdbuf();
  std::array<char, 4096> chunk;
  size_t length = 0;
  bool any = false;
  for (int c = stream->sbumpc(); c != std::char_traits<char>::eof(); c = stream->sbumpc()) {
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

bool LinesInput::readLine(const Piece& piece) {
  if (asked_++ >= lines_.size()) return false;
  piece(lines_[asked_ - 1]);
  return true;
}

}  // namespace devantrel
