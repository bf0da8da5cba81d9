// The console of a run: buffered text out, typed lines in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/ByteSink.h"
#include "io/LineInput.h"
#include "io/TextOutput.h"

namespace devantrel {

struct Console {
  TextOutput& out;
  LineInput& in;
  // Whether `out` shows on a terminal, where text taken from a document is
  // shown with its control bytes as '?', so no document can send escape
  // sequences to it.
  bool outIsTerminal = false;
  // Whether that terminal also takes bytes 0x80-0x9F as control codes (a raw
  // 0x9B starts an escape sequence on some POSIX terminals); they are then
  // shown as '?' too.
  bool outTakesEightBitControls = false;
  // Standard error, for the one line that tells why a run failed; none in
  // a front end that has no such stream.
  ByteSink* err = nullptr;
  // Whether `err` shows on a terminal. Each stream is judged by itself: a
  // file name shown on a terminal has its control codes as '?'
  // (conversion/ShownNames.h), and goes as it is to a pipe or a file.
  bool errIsTerminal = false;

  // Writes text taken from a document, such as its name.
  void putDocumentText(std::string_view text) {
    if (!outIsTerminal) {
      out.put(text);
      return;
    }
    for (char c : text) {
      auto byte = static_cast<uint8_t>(c);
      bool control =
          byte < 0x20 || byte == 0x7F || (outTakesEightBitControls && byte >= 0x80 && byte <= 0x9F);
      out.put(control ? '?' : c);
    }
  }

  // Shows everything written so far and then `prompt`, and reads a line
  // into `takePiece`. A hidden line is read with echo off, turned off before
  // any byte of the prompt is written, so that nothing typed once any of it
  // shows can be echoed: the text before the prompt may fill the buffer and
  // send the prompt's first bytes out as it is put.
  bool readLine(std::string_view prompt, const LineInput::TakePiece& takePiece,
                bool hidden = false) {
    bool echoOff = hidden && in.setEcho(false);
    out.put(prompt);
    out.flush();
    bool got = in.readLine(takePiece);
    if (echoOff) in.setEcho(true);
    return got;
  }
  bool readLine(const LineInput::TakePiece& takePiece) { return readLine({}, takePiece); }

  // Shows `prompt` and reads a line into `line`, keeping at most `cap` bytes
  // of it; the rest of the line is read and dropped.
  bool readLine(std::string_view prompt, std::string& line, size_t cap) {
    line.clear();
    return readLine(
        prompt, [&](std::string_view piece) { line.append(piece.substr(0, cap - line.size())); });
  }
};

}  // namespace devantrel
