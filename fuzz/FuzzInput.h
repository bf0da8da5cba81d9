// How a fuzz input is laid out, shared by the fuzz target and the program
// that makes the seed corpus.
//
//   byte 0      road flags (kTypedNames, kExeInvocation, kOutputExists) in
//               bits 0-2; bits 3-7 choose the byte reader's buffer size
//               (readerBufferSize), so that small inputs reach every refill
//               and buffer-edge path
//   byte 1      length L of the typed lines
//   bytes 2..   L bytes typed at the console (password answers), then the
//               database bytes, to the end of the input
//
// An input shorter than two bytes is all database, with no flag set and
// nothing typed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace devantrel::fuzz {

// The names are typed at the two prompts instead of given as arguments.
inline constexpr uint8_t kTypedNames = 1 << 0;
// The program is started under a name ending in ".exe" (no closing line).
inline constexpr uint8_t kExeInvocation = 1 << 1;
// An output file with old contents exists before the run.
inline constexpr uint8_t kOutputExists = 1 << 2;

// Bits 3-7 of the flags byte: 0 gives the reader's own buffer size; 1 to 16
// give that many bytes; 17 and up give 2^(n-12) bytes, 32 bytes to 64 KiB.
inline constexpr int kBufferSizeShift = 3;

inline size_t readerBufferSize(uint8_t flags, size_t defaultSize) {
  unsigned n = flags >> kBufferSizeShift;
  if (n == 0) return defaultSize;
  if (n <= 16) return n;
  return std::min<size_t>(size_t{1} << (n - 12), 64 * 1024);
}

inline constexpr uint8_t bufferSizeFlags(unsigned n) {
  return static_cast<uint8_t>(n << kBufferSizeShift);
}

struct FuzzInput {
  uint8_t flags = 0;
  std::string_view typed;
  std::span<const uint8_t> database;
};

inline FuzzInput splitFuzzInput(std::span<const uint8_t> data) {
  if (data.size() < 2) return {0, {}, data};
  size_t typedLength = std::min<size_t>(data[1], data.size() - 2);
  return {data[0],
          {reinterpret_cast<const char*>(data.data() + 2), typedLength},
          data.subspan(2 + typedLength)};
}

inline std::vector<uint8_t> joinFuzzInput(uint8_t flags, std::string_view typed,
                                          std::span<const uint8_t> database) {
  std::vector<uint8_t> out = {flags, static_cast<uint8_t>(typed.size())};
  out.insert(out.end(), typed.begin(), typed.begin() + std::min<size_t>(typed.size(), 255));
  out.insert(out.end(), database.begin(), database.end());
  return out;
}

}  // namespace devantrel::fuzz
