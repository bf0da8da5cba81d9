// Windows only: names and text between the UTF-8 that the run works in and
// the UTF-16 of the wide Windows API.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace devantrel {

// UTF-8 to UTF-16. A byte that is not part of a UTF-8 character becomes
// U+FFFD (console text), or, for a name (`refuseWhatIsNotUtf8`), the whole
// comes out empty, which names no file, so that a mangled name can neither
// open nor create another file.
std::wstring widen(std::string_view utf8, bool refuseWhatIsNotUtf8 = false);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

// UTF-8 to UTF-16 into `out` without taking memory, for the console control
// handler; the length written, or 0 when `out` has no room (with its NUL).
size_t widenInto(std::string_view utf8, std::span<wchar_t> out);

// The sharing every handle of the runs allows: others may read, write and
// delete (rename) the file meanwhile.
inline constexpr unsigned long kShareAll = 0x1 | 0x2 | 0x4;  // FILE_SHARE_READ, _WRITE, _DELETE

// The full path of the UTF-16 name `name` behind the "\\?\" prefix, which
// takes any length ("\\?\UNC\" for a share); empty where it has none (a
// device's "\\.\" name).
std::wstring extendedPath(const std::wstring& name);

// The name to hand to the wide file API for the UTF-8 file name `name`: the
// name itself, or, when its full path is longer than the API takes
// unprefixed (260 characters), that full path behind the "\\?\" prefix. So
// device names (NUL, CON) and short names keep their usual meaning. A name
// that is not UTF-8 gives an empty name, which names no file.
std::wstring fileApiName(const std::string& name);

}  // namespace devantrel
