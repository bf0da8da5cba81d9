// The parameter lines of an object: one tab-indented line for each parameter
// of its type that has something to show, in parameter number order.
#pragma once

#include "objects/ObjectHeader.h"
#include "objects/TextOutput.h"

namespace devantrel {

// Writes the parameter lines of the decoded object in `header`. A type code
// without a row in ObjectTypeTable has no parameters and gets no lines.
void writeParameterLines(const ObjectHeader& header, TextOutput& output);

}  // namespace devantrel
