// The system's steps of the output's life, which the portable half
// (platform/OutputFile.cpp: the states and their order) calls; each
// platform gives them in its OutputFile.cpp, beside its OutputFile::open.
#pragma once

#include <functional>

#include "platform/Files.h"
#include "platform/OutputRoads.h"

namespace devantrel {

// What the output's name leads to, links followed (findOutput).
struct FoundOutput {
  enum class Kind {
    kRefused,        // no output can be made there: `error` tells why
    kOverTheInput,   // it designates one of the inputs
    kOwnDescriptor,  // a descriptor of this process, `handle`, written as it is
    kInPlace,        // a device or FIFO, opened as `handle`, written in place
    kRegular,        // an existing regular file, opened for writing as `handle`
    kMissing,        // nothing yet: a new output
  };
  Kind kind = Kind::kRefused;
  NativeHandle handle = kNoHandle;  // kept by the native half, except a descriptor's
  bool readable = false;            // kRegular: `handle` can be read too
  SystemError error;
};

// Follows the output's name to what it designates and opens that, keeping
// in `native` what the later steps need.
FoundOutput findOutput(OutputFile::Native& native, const std::string& name, const InputFile& input,
                       std::span<const std::optional<FileId>> inputs, const OutputRoads& forced);
// What the system can tell of the output found, for the choice of road.
OutputFacts outputFacts(OutputFile::Native& native, const InputFile& input);

// How the making of a new file on a road ended.
enum class Made {
  kMade,             // made: newFileHandle() is it
  kFolderRefused,    // the folder refused a new entry (permission, room, read-only)
  kOtherwiseFailed,  // any other failure
};
// Makes the new file on `road`, no more readable than its mode says; the
// output's inode flags go on it before its first byte, and where one
// cannot be set its commit becomes a copy-in. Where it fails, the system's
// error is set.
Made makeNewFile(OutputFile::Native& native, const Road& road, const OutputFacts& facts);
NativeHandle newFileHandle(const OutputFile::Native& native);
// The error that stands for a rule of the run's own refusing the output
// (no road at all): the system's "permission denied".
SystemError permissionDenied();
// Sets the error that lastSystemError() tells, as a failing call would.
void setSystemError(SystemError error);

// Before the commit, with signals still able to end the run: waits until no
// other run writes into the output, where this one's commit may copy in;
// after a second of waiting calls `notice` (when set), once.
void waitForOtherCopyIns(OutputFile::Native& native, const std::function<void()>& notice);
// Makes the new file the output: its road's step, with copy-in as the one
// fallback; the new file gone at the end. False, the system's error set,
// when it failed.
bool commitNewFile(OutputFile::Native& native);
// Closes the device or FIFO written in place; false when the close failed.
bool closeInPlace(OutputFile::Native& native);
// Removes the new file and closes a device, whatever is there to remove or
// close: with no path, no memory and async-signal-safe calls only. When
// `ending` (the signal watch's discard, the process about to end), handles
// that another thread may still write through may be left open.
void discardFiles(OutputFile::Native& native, bool ending) noexcept;

}  // namespace devantrel
