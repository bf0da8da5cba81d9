// An input database read from an open file.
#pragma once

#include "container/ByteSource.h"

namespace devantrel {

// An open file, read with positioned reads so that the reader alone decides
// the position. The handle (a POSIX descriptor, or a Windows HANDLE held as
// an integer) is borrowed, not closed.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(intptr_t handle) : handle_(handle) {}
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override;

 private:
  intptr_t handle_;
};

}  // namespace devantrel
