// The rules of file names that are the same on every platform.
#pragma once

#include <string>
#include <string_view>

namespace devantrel {

// Whether `a` and `b` are equal when ASCII letters are compared without
// regard to case; no other character is mapped.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// Whether `name` is longer than the four characters of `ending` and ends in
// them, ASCII letters compared without regard to case. A name of four
// characters or fewer never ends in anything, not even in the ending itself.
bool longerAndEndsWith(std::string_view name, const char (&ending)[5]);

}  // namespace devantrel
