// Text blocks, which hold an object's strings, and text resource records.
//
// Text block layout, offsets from its first byte, n the string count and
// m = max(n, 0):
//   0 two 32-bit words, not used
//   8 m 16-bit words, one per string, not used
//   8 + 2m two 32-bit words, not used
//   16 + 2m the strings back to back, each ended by a NUL byte (max(n, 1) of them)
// A string "!@" followed by a decimal record index is a reference string; any
// other string is text, in which "@" five digits "@" is an inline reference.
//
// Text resource record layout: tag "TRES", 8 bytes not used, then a text
// block with one string (so the string begins at record offset 30).
#pragma once

#include <cstdint>

#include "container/ByteReader.h"
#include "io/TextOutput.h"
#include "objects/Vocabulary.h"

namespace devantrel {

// Reads the text block at the input position and writes each string under
// `keyword`: a reference string as one line naming the record, a text string
// as quoted pieces. Strings are streamed, so any length converts.
void writeTextBlock(ByteReader& in, TextOutput& output, int16_t stringCount, Param keyword);

// Converts a text resource record, the input just after its tag: the object
// line and the one string, labelled TEXT.
void writeTextResource(ByteReader& in, TextOutput& output, int recordIndex);

}  // namespace devantrel
