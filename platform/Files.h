// The files of a run: finding and opening the input, and the output's life
// from its name to a complete file or nothing changed. One implementation per
// platform behind this interface: platform/<platform>/Files.cpp (the input)
// and OutputFile.cpp (the output's life).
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

// The error that made a system call fail: errno on POSIX, the thread's last
// error (GetLastError) on Windows. A code of 0 is no error known.
struct SystemError {
  uint32_t code = 0;
  explicit operator bool() const { return code != 0; }
};

// The error of the system call that failed last on this thread.
SystemError lastSystemError();

// The system's words for `error`, in UTF-8, with no line end and no final
// full stop: strerror's text on POSIX ("No such file or directory"); on
// Windows the same words for the errors that file roads meet, else the
// system's own message. Empty for no error.
std::string describe(SystemError error);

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
  // A regular file's size when it was opened; nothing for any other file.
  std::optional<uint64_t> size() const { return openedSize_; }
  void close();

 private:
  // The output's life looks at the input through its handle (a POSIX
  // descriptor, or a Windows HANDLE held as an integer); nothing outside
  // the platform's files does.
  friend class OutputFile;
  intptr_t handle() const { return handle_; }

  intptr_t handle_ = -1;
  std::optional<uint64_t> openedSize_;  // a regular file's size when opened
  SystemError error_;
};

// Writes straight to an open file handle (a POSIX descriptor, or a Windows
// HANDLE held as an integer), which it borrows: the new file of an output,
// a device, or a descriptor named as output. A plain sink, so that a writer
// of its own can wrap it.
class HandleSink final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override;
  intptr_t handle = -1;
  SystemError error;  // why the last failed write failed
};

// The output of a run, from its name to a complete file under it or to
// nothing changed. For an output that is a regular file, or nothing yet,
// the folio source goes to a new file, in the folder of the output's final
// target or, where that folder lets no new file be created, in the
// temporary folder; the output's earlier text stays as it is until the
// commit. The commit renames the new file over the output, or, where a
// rename would change what the output is (a second hard link, an owner the
// run cannot keep, extended attributes, the new file in the temporary
// folder), copies its bytes into the output. A device, a FIFO, and a
// descriptor of this process named as output are written as the run goes
// and never removed.
class OutputFile {
 public:
  enum class Opening {
    kOpened,
    kRefused,      // "Can't create file"
    kOverTheInput  // the output designates one of the files in `inputs`
  };

  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Looks the output name up, refuses names that cannot be an output (an
  // empty last component, ".", "..", a folder, an existing file that may not
  // be written), and creates the new file, no more readable than `input`.
  // `inputs` are the files the output must not designate. When refused,
  // error() tells why.
  Opening open(const std::string& name, const InputFile& input,
               std::span<const std::optional<FileId>> inputs);
  // Where the folio source goes.
  ByteSink& sink() { return sink_; }
  // Whether the folio source goes to a new file that the commit makes the
  // output (not a device, a FIFO or a descriptor written in place).
  bool writesNewFile() const;
  // Makes the new file the output, or closes a device; false when that
  // failed, the new file removed, error() telling why. Called with no
  // signal able to come in.
  bool commit();
  // Why the opening was refused, the commit failed, or a write failed.
  SystemError error() const { return error_ ? error_ : sink_.error; }
  // Removes the new file without touching the output; closes a device.
  // Needs no path, takes no memory, uses async-signal-safe calls only, and
  // may be called more than once.
  void discard();

  struct State;  // the platform's own

 private:
  HandleSink sink_;
  State* state_;
  SystemError error_;
};

}  // namespace devantrel
