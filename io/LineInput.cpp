/*
 * Feeds bytes from a stream's buffer to readLineInPieces, which finds the line end.
 */
#include "io/LineInput.h"

namespace devantrel {

bool StreamLineInput::readLine(const TakePiece& takePiece) {
  std::streambuf* stream = in_.rdbuf();
  return readLineInPieces(
      [stream] {
        // Byte 0xFF comes back as 255, so it never ends the input.
        int c = stream->sbumpc();
        return c == std::char_traits<char>::eof() ? -1 : c;
      },
      takePiece);
}

}  // namespace devantrel
