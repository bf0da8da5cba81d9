// The object header record: the fixed header that opens every object record
// (tag "IHDR"), its decoding, and the lines that announce the object.
//
// Record layout, offsets from the first byte of the tag, integers big-endian
// and 2-byte fields signed unless said otherwise:
//   0 tag "IHDR"      4 not used (4)   8 version (1)   9 not used (1)
//  10 type           12 not used      14 x  16 y  18 w  20 h
//  22 bfont (1)      23 font (1)      24 not used     26 links (8 words)
//  42 tabCount       44 tab-stop differences, or the type's own words (8 words)
//  60 delay          62 cycle         64 stringCount  66 style (4, unsigned)
//  70 bx  72 by  74 bw  76 bh         78 btext (32 bytes)
// 110 record        112 not used     114 defaultValue 116 maxVal
// 118 tabCount tab-stop differences, only when tabCount is above 8
// then, only from version 5: pages (4, unsigned) and two words not used (8)
// then the text block.
#pragma once

#include <array>
#include <cstdint>

#include "container/ByteReader.h"
#include "io/TextOutput.h"

namespace devantrel {

inline constexpr int kMaxTabStops = 64;
inline constexpr int kInlineTabWords = 8;

// The decoded fields of the current object header record. One lives for a
// whole run: all zero at its start, never cleared, and each record overwrites
// only the fields it carries.
struct ObjectHeader {
  int8_t version = 0;                            // header version
  int16_t type = 0;                              // object type code, a row of ObjectTypeTable
  int16_t x = 0, y = 0, w = 0, h = 0;            // X, Y, W, H
  int8_t bfont = 0;                              // BFONT
  int8_t font = 0;                               // FONT
  std::array<int16_t, 8> links{};                // 0-based record indexes; negative: no link
  int16_t tabCount = 0;                          // tab stops in use, 0 to 64 once decoded
  std::array<int16_t, 8> typeWords{};            // the type's own words; a POPIMAGE's SX and SY
  int16_t delay = 0;                             // DELAY
  int16_t cycle = 0;                             // CYCLE; also DECIMALS and DIGITS
  int16_t stringCount = 0;                       // strings in the text block
  uint32_t style = 0;                            // STYLE flag bits
  int16_t bx = 0, by = 0, bw = 0, bh = 0;        // BX, BY, BW, BH
  std::array<uint8_t, 32> btext{};               // BTEXT, ends at its first NUL if it has one
  int16_t record = 0;                            // RECORD; a PASSWORD object's password hash
  int16_t defaultValue = 0;                      // DEFAULT
  int16_t maxVal = 0;                            // MAXVAL
  std::array<int16_t, kMaxTabStops> tabStops{};  // tab stop positions
  uint32_t pages = 0;                            // PAGES: bit k set means page k + 1

  bool operator==(const ObjectHeader&) const = default;
};

struct ObjectType;

// Reads an object header record into `header`, starting just after its tag,
// and leaves the input at the first byte of the text block. Reads past the
// end of the input take the reader's past-end values. Returns the row of
// ObjectTypeTable for the object's type code, or nullptr when it has none.
const ObjectType* decodeObjectHeader(ByteReader& in, ObjectHeader& header);

// Each object type's keyword as a fixed block, by its row of ObjectTypeTable,
// for the lines that announce an object: copied whole with no call.
using TypeKeyword = Padded<16>;
const TypeKeyword& typeKeyword(const ObjectType& type);

// Writes the object line of the record at 0-based `recordIndex`: the type
// keyword and the line label. A type code without a row in ObjectTypeTable
// (`type` null) gets a comment line in its place.
void writeObjectLine(int recordIndex, const ObjectHeader& header, const ObjectType* type,
                     TextOutput& output);

}  // namespace devantrel
