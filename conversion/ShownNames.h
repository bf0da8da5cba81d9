// File names as a terminal is shown them: a name may hold control codes
// (a file named so by a downloaded archive), which a terminal would obey:
// retitle its window, clear the screen, or overwrite the very line that names
// the file. Each stream is judged by itself: a name goes through
// terminalName only on the stream that is a terminal, and as it is to a pipe
// or a file.
#pragma once

#include <string>
#include <string_view>

namespace devantrel {

// `name` with each C0 control and DEL, each code point U+0080-U+009F (UTF-8
// C2 80 to C2 9F) and each byte 0x80-0x9F that is not part of valid UTF-8 as
// one '?'; every other byte as it is, so every valid UTF-8 letter shows.
std::string terminalName(std::string_view name);

}  // namespace devantrel
