// The files of a run: finding and opening the input, what tells one file
// from another, the failing call's error, and the sink an output is written
// through. One implementation per platform behind this interface:
// platform/<platform>/Files.cpp. The output's life is OutputFile.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "container/ByteSource.h"
#include "io/ByteSink.h"
#include "platform/NativeIo.h"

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

// The error that made a system call fail: errno on POSIX, the thread's last
// error (GetLastError) on Windows. A code of 0 is no error known.
struct SystemError {
  uint32_t code = 0;
  explicit operator bool() const { return code != 0; }
};

// The error of the system call that failed last on this thread.
SystemError lastSystemError();

// The run's own error for a copy-in that lost to a rename (by another run
// or program) during the run: the output it found has no name any more,
// and another file is under its name. An application's code on Windows
// (bit 29), beyond every errno.
inline constexpr SystemError kOutputReplaced{0x20000001};
inline constexpr const char* kOutputReplacedWords =
    "The output was replaced by another file during the run, and was not written into";

// The system's words for `error`, in UTF-8, with no line end and no final
// full stop: strerror's text on POSIX ("No such file or directory"); on
// Windows the same words for the errors that file roads meet, else the
// system's own message. Empty for no error.
std::string describe(SystemError error);

// Whether `name` designates a folder, links followed. False where it does
// not: `error` then tells why the name could not be looked up, or stays
// empty where it designates something other than a folder.
bool isFolder(const std::string& name, SystemError& error);

// The file to open for the input name. Where the file system tells case
// apart and the name designates nothing, its folder is searched for entries
// whose name equals its last component ignoring ASCII case, and the first of
// them in byte order is taken, so that "doc.PDB" finds "doc.pdb"; but when
// the last component of `given` (the name as given, before its ending was
// cut or added) is among them, that one, so that "report.pdb" beside
// "Report.pdb" finds "report.pdb". Otherwise the name itself. Nothing when
// the folder could not be read to its end: the lookup failed, the input is
// unreadable (not missing), and `error` tells why.
std::optional<std::string> findInputFile(const std::string& name, const std::string& given,
                                         SystemError& error);

// An input file opened for reading raw bytes, read by the conversion as
// its ByteSource.
class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { close(); }

  // Opens the file; false when it cannot be opened or is a folder, error()
  // telling why.
  bool open(const std::string& name);
  // Reads at `offset` without moving any shared file position. For a
  // regular file, meeting the end before the size it had when it was
  // opened is a read error: a file cut short while the run waits at a
  // prompt is not a shorter document (error() is then 0: no call failed).
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override;
  // Why the last open or read failed.
  SystemError error() const { return error_; }
  // The file opened.
  std::optional<FileId> id() const;
  // The open file; kNoHandle when none is open.
  NativeHandle handle() const { return handle_; }
  // A regular file's size when it was opened; nothing for any other file.
  std::optional<uint64_t> size() const { return openedSize_; }
  void close();

 private:
  NativeHandle handle_ = kNoHandle;
  std::optional<uint64_t> openedSize_;  // a regular file's size when opened
  SystemError error_;
};

// Writes straight to an open file handle, which it borrows: the new file of an output,
// a device, or a descriptor named as output. A plain sink, so that a writer
// of its own can wrap it.
class HandleSink final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override;
  NativeHandle handle = kNoHandle;
  SystemError error;  // why the last failed write failed
};

}  // namespace devantrel
