// The lock of a document: a PASSWORD object stores a 16-bit hash of the
// document's password, and the conversion goes on only when the typed
// password hashes to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/Console.h"

namespace devantrel {

struct PasswordHashConstants {
  uint16_t start;       // the hash of a line with no counted character
  uint16_t multiplier;  // multiplies in 32-bit arithmetic
  unsigned shift;       // right shift of the signed product, 0 to 31
};

// The hash of a typed line, taken a piece at a time as the line is read, so
// a line of any length hashes in constant memory. The line ends at a NUL
// byte typed into it. Only the printable characters other than space count
// (codes 33 to 126), and letters count as their lower-case forms.
class PasswordHasher {
 public:
  explicit PasswordHasher(const PasswordHashConstants& constants);
  // With the constants the program was built with.
  PasswordHasher();

  void add(std::string_view piece);
  uint16_t value() const { return state_; }

 private:
  PasswordHashConstants constants_;
  uint16_t state_;
  bool ended_ = false;  // a NUL was typed: nothing after it counts
};

// The hash of a whole line.
uint16_t passwordHash(std::string_view line, const PasswordHashConstants& constants);
uint16_t passwordHash(std::string_view line);

// Asks for the password of a PASSWORD object whose stored hash is `stored`.
// True when the typed line hashes to it; otherwise, and when the console
// input ends at the prompt, writes the failure message and returns false.
// The typed characters are not echoed on a terminal.
bool checkPassword(int16_t stored, Console& console);

}  // namespace devantrel
