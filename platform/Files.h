// The files of a run: finding and opening the input, creating and removing
// the output. One implementation per platform (platform/posix/Files.cpp,
// platform/windows/Files.cpp) behind this interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "container/ByteSource.h"
#include "io/ByteSink.h"

namespace devantrel {

// What tells one file from another, whatever name it is reached by (links
// are followed): the device and inode, or the volume and file index.
struct FileId {
  uint64_t device = 0;
  uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// The file that `name` designates, links followed; nothing when there is none.
std::optional<FileId> fileIdOf(const std::string& name);

// The file to open for the input name. Where the file system tells case
// apart and the name designates nothing, its folder is searched for entries
// whose name equals its last component ignoring ASCII case, and the first of
// them in byte order is taken, so that "doc.PDB" finds "doc.pdb". Otherwise
// the name itself. Nothing when the folder could not be read to its end: the
// lookup failed, and the input is unreadable (not missing).
std::optional<std::string> findInputFile(const std::string& name);

// An input file opened for reading raw bytes, read by the conversion as
// its ByteSource.
class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { close(); }

  // Opens the file; false when it cannot be opened or is a folder.
  bool open(const std::string& name);
  // Reads at `offset` without moving any shared file position.
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override;
  // The file opened.
  std::optional<FileId> id() const;
  void close();

 private:
  intptr_t handle_ = -1;
};

// An output file that writes straight to its handle.
class OutputFile final : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() override;

  // Creates the file, or empties an existing one; false when that fails.
  bool create(const std::string& name);
  bool write(std::span<const char> bytes) override;
  // Closes the file; false when closing reported a failure.
  bool close();
  // Removes what this run wrote: when the output is the regular file this
  // run opened, empties it through the open handle, closes it, and unlinks
  // it while the name still designates it. A device named as output is left
  // alone; a file that cannot be unlinked is left empty. Safe to call from a
  // signal handler, and more than once.
  void closeAndRemove();

 private:
  // A signal handler may remove the output while it is being created or
  // written: the flags say what of it is in place, and only
  // async-signal-safe calls use these fields in closeAndRemove().
  intptr_t handle_ = -1;
  FileId id_;
  std::string resolved_;                 // the path of the file created, links resolved
  std::atomic<bool> emptiable_{false};   // a regular file: handle_ and id_ are set
  std::atomic<bool> unlinkable_{false};  // resolved_ is set too
};

}  // namespace devantrel
