// The parts of the files of a run that every platform shares, written once
// over the platform's own primitives (platform/NativeIo.h).
#include "platform/Files.h"

#include "platform/NativeIo.h"

namespace devantrel {

std::optional<size_t> InputFile::readAt(uint64_t offset, std::span<uint8_t> buffer) {
  std::optional<size_t> got = devantrel::readAt(handle_, offset, buffer);
  if (!got) error_ = lastSystemError();
  if (got && *got < buffer.size() && openedSize_ && offset + *got < *openedSize_) {
    error_ = {};
    return std::nullopt;
  }
  return got;
}

bool HandleSink::write(std::span<const char> bytes) {
  bool written = writeAll(handle, bytes);
  if (!written) error = lastSystemError();
  return written;
}

}  // namespace devantrel
