// The lock of a document: a PASSWORD object stores a 16-bit hash of the
// document's password, and the conversion goes on only when the typed
// password hashes to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "objects/Console.h"

namespace devantrel {

struct PasswordHashConstants {
  uint16_t start;       // the hash of a line with no counted character
  uint16_t multiplier;  // multiplies in 32-bit arithmetic
  unsigned shift;       // right shift of the signed product, 0 to 31
};

// Hashes a typed line up to its end or a NUL byte in it. Only the printable
// characters other than space count (codes 33 to 126), and letters count as
// their lower-case forms.
uint16_t PasswordHash(std::string_view line, const PasswordHashConstants& constants);
// The same with the constants the program was built with.
uint16_t PasswordHash(std::string_view line);

// Asks for the password of a PASSWORD object whose stored hash is `stored`.
// True when the typed line hashes to it; otherwise, and when the console
// input ends at the prompt, writes the failure message and returns false.
// The typed characters are not echoed on a terminal.
bool checkPassword(int16_t stored, Console& console);

}  // namespace devantrel
