/*
 * Decodes the name character by character, copying or replacing each one.
 */
#include "conversion/ShownNames.h"

#include "conversion/Utf8.h"

namespace devantrel {

std::string terminalName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    utf8::Character c = utf8::characterAt(name, at);
    // A stray byte 0x9B decodes as code 0x9B and is replaced; 0xFF is copied.
    bool control = c.code < 0x20 || c.code == 0x7F || (c.code >= 0x80 && c.code <= 0x9F);
    if (control) {
      shown.push_back('?');
    } else {
      shown.append(name.substr(at, c.size));
    }
    at += c.size;
  }
  return shown;
}

}  // namespace devantrel
