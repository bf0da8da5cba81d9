// The fields of a Palm OS database header and record list that a conversion
// needs. Nothing here is validated; the driver decides what to accept.
//
// Layout (all integers big-endian):
//   offset  0, 32 bytes  database name, NUL-terminated unless it fills the field
//   offset 60,  4 bytes  database type (not read)
//   offset 64,  4 bytes  creator code ("Vqzr" for a Vantrel document)
//   offset 76,  2 bytes  record count, signed
//   offset 78 + 8 * i    record list entry i: 4-byte record start, 4 bytes not read
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "container/ByteReader.h"

namespace devantrel {

// A four-character code as read by readBE32: the first character in the most
// significant byte.
consteval uint32_t fourCC(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

inline constexpr uint32_t kVantrelCreator = fourCC("Vqzr");
inline constexpr uint32_t kObjectHeaderTag = fourCC("IHDR");
inline constexpr uint32_t kTextResourceTag = fourCC("TRES");
// Tags are compared as signed numbers: Ombrisk image records carry tags of
// printable letters, which are all this or more.
inline constexpr int32_t kLowestImageTag = 42;

inline constexpr size_t kDatabaseNameSize = 32;
inline constexpr uint64_t kTypeOffset = 60;
inline constexpr uint64_t kCreatorOffset = 64;
inline constexpr uint64_t kRecordCountOffset = 76;
inline constexpr uint64_t kRecordListOffset = 78;
inline constexpr uint64_t kRecordEntrySize = 8;

struct DatabaseName {
  std::array<uint8_t, kDatabaseNameSize> bytes{};
  size_t length = 0;  // bytes up to the first NUL, or all 32 when there is none

  std::string_view text() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }
};

struct ContainerHeader {
  uint32_t creator = 0;
  int16_t recordCount = 0;  // a stored count of 0x8000 or more is negative
};

// Reads the 32-byte name field at the start of the input. A shorter input
// gives fewer bytes; the name then ends where they do.
DatabaseName readDatabaseName(ByteReader& in);

// Reads the creator code and the signed record count. Past the end of the
// input the creator reads with 0xFF bytes and the count as -1.
ContainerHeader readContainerHeader(ByteReader& in);

// Reads the start of each of the `count` records from the record list, in
// list order; none when the count is negative. An entry past the end of the
// input gives 0xFFFFFFFF.
std::vector<uint32_t> readRecordList(ByteReader& in, int16_t count);

// Positions the input at a record's start. A start of 2^31 or more lies past
// the end of the input, whatever its length, so its tag reads as -1.
void seekToRecord(ByteReader& in, uint32_t recordStart);

}  // namespace devantrel
