// Bytes followed by a page that cannot be read, so that a read past their
// end faults at once instead of passing unseen. One definition per
// platform (platform/*/test/GuardedBytes.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace devantrel::testing {

class GuardedBytes {
 public:
  // `size` bytes, zero to start with, that end where the unreadable page
  // begins; empty when the system gives no such memory.
  explicit GuardedBytes(size_t size);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  std::span<uint8_t> bytes() const { return bytes_; }

 private:
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  std::span<uint8_t> bytes_;
};

}  // namespace devantrel::testing
