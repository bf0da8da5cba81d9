#include "lock/Password.h"

#include <string>

#include "lock/HashConstants.h"

namespace devantrel {

uint16_t PasswordHash(std::string_view line, const PasswordHashConstants& constants) {
  uint16_t state = constants.start;
  // The line ends at a NUL byte typed into it.
  line = line.substr(0, line.find('\0'));
  for (char ch : line) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 33 || c > 126) continue;
    uint32_t x = state ^ (c | 0x20u);
    // The product is taken as a signed 32-bit value, so the shift brings in
    // copies of its sign bit.
    auto product = static_cast<int32_t>(x * uint32_t{constants.multiplier});
    state = static_cast<uint16_t>((product >> constants.shift) & 0xFFFF);
  }
  return state;
}

uint16_t PasswordHash(std::string_view line) { return PasswordHash(line, kPasswordHashConstants); }

bool checkPassword(int16_t stored, Console& console) {
  console.out.put("Enter Password to unlock this doc: ");
  std::string line;
  bool typed = console.readLine(line, /*hidden=*/true);
  // The typed line end was not echoed; put one so the next line starts fresh.
  if (console.in.isTerminal()) console.out.put('\n');
  if (typed && PasswordHash(line) == static_cast<uint16_t>(stored)) return true;
  console.out.put("Password Incorrect.  Program ending.");
  return false;
}

}  // namespace devantrel
