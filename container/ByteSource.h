// Where the bytes of an input database come from: a file or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace devantrel {

// A random-access source of bytes. The ByteReader is its only caller.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Copies up to buffer.size() bytes starting at `offset` into `buffer` and
  // returns how many were copied: fewer than asked only at the end of the
  // source, 0 when `offset` lies at or past the end. std::nullopt when the
  // source failed to read (a damaged medium, a pipe), which is not its end.
  virtual std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) = 0;
};

// Bytes held in memory by the caller, who keeps them alive while in use.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override;

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace devantrel
