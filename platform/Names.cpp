/*
 * Compares file names and their endings byte by byte, folding only a to z, whatever the locale.
 */
#include "platform/Names.h"

namespace devantrel {
namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  }
  return true;
}

bool longerAndEndsWith(std::string_view name, const char (&ending)[5]) {
  // The size test comes first, as size() - 4 would wrap for shorter names. The 4 in {ending, 4}
  // drops the terminating zero.
  return name.size() > 4 && equalIgnoringCase(name.substr(name.size() - 4), {ending, 4});
}

}  // namespace devantrel
