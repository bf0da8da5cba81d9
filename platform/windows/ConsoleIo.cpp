#include "platform/ConsoleIo.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/windows/NativeIo.h"
#include "platform/windows/WideNames.h"

namespace devantrel {
namespace {

bool isConsole(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

// The console's mode while a line is read with echo off: read by the console
// control handler, so set before echo goes off and cleared after it is back.
volatile LONG gEchoOff = 0;
DWORD gSavedMode = 0;

// A console shows UTF-16; bytes that end inside a UTF-8 character wait here
// for the rest of it.
std::string gPendingOutput;

// How many bytes at the end of `text` begin a UTF-8 character that does not
// end in it.
size_t unfinishedTail(std::string_view text) {
  for (size_t back = 1; back <= std::min<size_t>(3, text.size()); ++back) {
    auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

bool writeConsole(HANDLE console, std::span<const char> bytes) {
  gPendingOutput.append(bytes.data(), bytes.size());
  size_t whole = gPendingOutput.size() - unfinishedTail(gPendingOutput);
  std::wstring text = widen(std::string_view(gPendingOutput).substr(0, whole));
  gPendingOutput.erase(0, whole);
  for (size_t done = 0; done < text.size();) {
    DWORD n = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, 16384));
    if (!WriteConsoleW(console, text.data() + done, want, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

// ASCII text from the console control handler, on its own road: widened in
// a buffer on the stack and written straight to the handle, neither memory
// taken nor the UTF-8 bytes waiting in gPendingOutput touched, as the
// thread that holds them may be held in the middle of a write. A byte
// outside ASCII shows as '?'.
void writeFromHandler(HANDLE handle, std::span<const char> bytes) noexcept {
  if (!isConsole(handle)) {
    writeAll(handle, bytes);
    return;
  }
  wchar_t text[256];
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), std::size(text));
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      text[i] = c < 0x80 ? static_cast<wchar_t>(c) : L'?';
    }
    for (size_t done = 0; done < n;) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, text + done, static_cast<DWORD>(n - done), &written, nullptr) ||
          written == 0) {
        return;
      }
      done += written;
    }
    bytes = bytes.subspan(n);
  }
}

// Standard input read straight from its handle in blocks; nothing else in
// the process reads it, so what a block holds beyond the line asked for
// waits here for the next line. From a console it is read as UTF-16 and kept
// here as UTF-8.
std::string gInput;
size_t gInputStart = 0;
wchar_t gHighSurrogate = 0;  // the first half of a character split between reads
int gLookAhead = -1;         // a byte read after a CR that did not end its line

bool fillFromConsole(HANDLE console) {
  std::array<wchar_t, 4097> text;
  DWORD n = 0;
  size_t kept = 0;
  if (gHighSurrogate != 0) text[kept++] = gHighSurrogate;
  gHighSurrogate = 0;
  // Ctrl+C ends a console read with nothing read; the control handler ends
  // the run then, or, when Ctrl+C is ignored, the read goes on.
  do {
    if (!ReadConsoleW(console, text.data() + kept, 4096, &n, nullptr) &&
        GetLastError() != ERROR_OPERATION_ABORTED) {
      return false;
    }
  } while (n == 0);
  size_t length = kept + n;
  if (text[length - 1] >= 0xD800 && text[length - 1] < 0xDC00) gHighSurrogate = text[--length];
  gInput = narrow({text.data(), length});
  return true;
}

bool fillFromFile(HANDLE file) {
  gInput.resize(4096);
  DWORD n = 0;
  // A pipe whose writer has gone reports a broken pipe: that is its end.
  if (!ReadFile(file, gInput.data(), static_cast<DWORD>(gInput.size()), &n, nullptr) || n == 0) {
    gInput.clear();
    return false;
  }
  gInput.resize(n);
  return true;
}

// The next byte of standard input, or -1 at its end or on a read error.
int nextInputByte(bool console) {
  while (gInputStart == gInput.size()) {
    gInputStart = 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!(console ? fillFromConsole(in) : fillFromFile(in))) {
      gInput.clear();
      return -1;
    }
  }
  return static_cast<unsigned char>(gInput[gInputStart++]);
}

}  // namespace

bool ConsoleOutput::write(std::span<const char> bytes) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  return isConsole(out) ? writeConsole(out, bytes) : writeAll(out, bytes);
}

// Whole lines of UTF-8: nothing waits for the rest of a character.
bool ErrorOutput::write(std::span<const char> bytes) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (!isConsole(err)) return writeAll(err, bytes);
  std::wstring text = widen(std::string_view(bytes.data(), bytes.size()));
  DWORD n = 0;
  return WriteConsoleW(err, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) != 0;
}

void ConsoleOutput::writeFromHandler(std::span<const char> bytes) noexcept {
  devantrel::writeFromHandler(GetStdHandle(STD_OUTPUT_HANDLE), bytes);
}

void ErrorOutput::writeFromHandler(std::span<const char> bytes) noexcept {
  devantrel::writeFromHandler(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

bool ConsoleOutput::isTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool ErrorOutput::isTerminal() { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }

// The console shows every character it is given; no byte starts a control.
bool ConsoleOutput::takesEightBitControls() { return false; }

ConsoleInput::ConsoleInput() : terminal_(isConsole(GetStdHandle(STD_INPUT_HANDLE))) {}

ConsoleInput::~ConsoleInput() { setEcho(true); }

// A line ends at LF; a CR just before it is part of the line end, as Windows
// ends lines with CR LF. On a console, a line that begins with Ctrl+Z is the
// end of the input, as the console has no other.
bool ConsoleInput::readLine(const TakePiece& takePiece) {
  const bool console = terminal_;
  bool lineStart = true;
  auto nextByte = [&]() -> int {
    int c = gLookAhead >= 0 ? gLookAhead : nextInputByte(console);
    gLookAhead = -1;
    if (lineStart && console && c == 0x1A) {
      while (c >= 0 && c != '\n') c = nextInputByte(console);
      return -1;
    }
    lineStart = false;
    if (c == '\r') {
      int after = nextInputByte(console);
      if (after == '\n') return '\n';
      gLookAhead = after;
    }
    return c;
  };
  return readLineInPieces(nextByte, takePiece);
}

bool ConsoleInput::setEcho(bool on) {
  if (!terminal_ || on != echoOff_) return false;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (on) {
    gEchoOff = 0;
    SetConsoleMode(in, gSavedMode);
    echoOff_ = false;
    return true;
  }
  if (!GetConsoleMode(in, &gSavedMode)) return false;
  gEchoOff = 1;
  // Typed-ahead keys stay in the console's buffer.
  if (!SetConsoleMode(in, gSavedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    gEchoOff = 0;
    return false;
  }
  echoOff_ = true;
  return true;
}

void restoreEchoForSignal() {
  if (gEchoOff) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), gSavedMode);
}

// No process is stopped and continued on Windows.
void silenceEchoAgainForSignal() {}

}  // namespace devantrel
