#include "lock/Password.h"

#include "lock/HashConstants.h"

namespace devantrel {

PasswordHasher::PasswordHasher(const PasswordHashConstants& constants)
    : constants_(constants), state_(constants.start) {}

PasswordHasher::PasswordHasher() : PasswordHasher(kPasswordHashConstants) {}

void PasswordHasher::add(std::string_view piece) {
  for (char ch : piece) {
    if (ended_) return;
    auto c = static_cast<uint8_t>(ch);
    if (c == 0) ended_ = true;
    if (c < 33 || c > 126) continue;
    uint32_t x = state_ ^ (c | 0x20u);
    // The product is taken as a signed 32-bit value, so the shift brings in
    // copies of its sign bit.
    auto product = static_cast<int32_t>(x * uint32_t{constants_.multiplier});
    state_ = static_cast<uint16_t>((product >> constants_.shift) & 0xFFFF);
  }
}

uint16_t passwordHash(std::string_view line, const PasswordHashConstants& constants) {
  PasswordHasher hasher(constants);
  hasher.add(line);
  return hasher.value();
}

uint16_t passwordHash(std::string_view line) { return passwordHash(line, kPasswordHashConstants); }

bool checkPassword(int16_t stored, Console& console) {
  PasswordHasher hasher;
  bool typed = console.readLine(
      "Enter Password to unlock this doc: ", [&](std::string_view piece) { hasher.add(piece); },
      /*hidden=*/true);
  // The typed line end was not echoed; put one so the next line starts fresh.
  if (console.in.isTerminal()) console.out.put('\n');
  if (typed && hasher.value() == static_cast<uint16_t>(stored)) return true;
  console.out.put("Password Incorrect.  Program ending.");
  return false;
}

}  // namespace devantrel
