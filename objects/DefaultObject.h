// The object whose values leave parameter lines out: a parameter line
// compares the object's field against it.
#pragma once

#include "objects/ObjectHeader.h"

namespace devantrel {

// The values that leave a parameter line out; only font, bfont, cycle,
// delay, tabCount, style, maxVal and pages are ever compared.
inline constexpr ObjectHeader DefaultObject = [] {
  ObjectHeader d;
  d.delay = 10;
  d.pages = 1;
  return d;
}();

}  // namespace devantrel
