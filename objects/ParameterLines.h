// The parameter lines of an object: one tab-indented line for each parameter
// of its type that has something to show, in parameter number order.
#pragma once

#include "io/TextOutput.h"
#include "objects/ObjectHeader.h"

namespace devantrel {

struct ObjectType;

// Writes the parameter lines of the decoded object in `header`, whose type
// is `type`: one for each parameter of its set that has something to show.
void writeParameterLines(const ObjectHeader& header, const ObjectType& type, TextOutput& output);

}  // namespace devantrel
