// The files of a run: finding the input, creating and removing the output.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "objects/TextOutput.h"

namespace devantrel {

// Ends are compared ignoring the case of ASCII letters only. A name of four
// characters or fewer never counts as ending in anything.
bool endsWithIgnoringCase(const std::string& name, const char (&ending)[5]);

// The file to open for the input name. When the name designates nothing, its
// folder is searched for entries whose name equals its last component
// ignoring ASCII case, and the first of them in byte order is taken, so that
// "doc.PDB" finds "doc.pdb". Otherwise the name itself.
std::string findInputFile(const std::string& name);

// Whether both names designate one existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// Writes all of `bytes` to `fd`, going on after partial writes and
// interruptions; false when a write fails.
bool writeAll(int fd, std::span<const char> bytes);

// An output file that writes straight to its descriptor.
class OutputFile final : public ByteSink {
 public:
  // Creates the file, or empties an existing one; false when that fails.
  bool create(const std::string& name);
  bool write(std::span<const char> bytes) override;
  // Closes the file; false when closing reported a failure.
  bool close();
  // Closes the file, then removes it only when the name still designates the
  // regular file this run opened, so a device named as output is left alone.
  void closeAndRemove(const std::string& name);
  ~OutputFile() override;

 private:
  int fd_ = -1;
  bool regular_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// An input file opened for reading raw bytes.
class InputFile {
 public:
  // Opens the file; false when it cannot be opened or is a folder.
  bool open(const std::string& name);
  int fd() const { return fd_; }
  void close();
  ~InputFile() { close(); }

 private:
  int fd_ = -1;
};

}  // namespace devantrel
