// The system's steps of the output's life, which the portable half
// (platform/OutputFile.cpp: the states and their order) calls; each
// platform gives them in its OutputFile.cpp, beside its OutputFile::open.
#pragma once

#include <functional>

#include "platform/Files.h"
#include "platform/OutputFile.h"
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
                       std::span<const std::optional<FileId>> inputs,
                       const RoadsForcedByTests& forced);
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
// The commit's steps, in the order the portable commit takes them. Each
// that fails leaves the system's error set.
//
// How a step ended: the output made, a copy-in to do (the output as it
// was), or failed.
enum class Step { kDone, kCopyIn, kFailed };
// How the road chosen at the open (or since: flags that could not be set)
// makes the new file the output.
Commit commitOf(const OutputFile::Native& native);
// Renames the new file over the output, which it makes take the output's
// owner, mode, flags or attributes first; kCopyIn where an existing output
// cannot be renamed over so (a new output the platform makes some other
// way where the rename is refused, or kFailed).
Step renameOver(OutputFile::Native& native);
// Links the unnamed new file under the output's name; kCopyIn where a file
// has appeared there meanwhile, which is then the output.
Step linkAsOutput(OutputFile::Native& native);
// The copy-in, in order: the output taken (its turn held, still the file
// the run found and bearing a name), the new file's extents cloned in
// where the file system shares them (kCopyIn where none can be, the output
// as it was; kFailed only where an undo could not be cloned back), else
// room made sure of and every byte copied from the start, the output cut
// to the new length; then the output let go (its turn and handle), which
// fails where the close fails.
bool takeOutputForCopyIn(OutputFile::Native& native);
Step cloneIntoOutput(OutputFile::Native& native);
bool makeRoomInOutput(OutputFile::Native& native);
bool copyBytesIntoOutput(OutputFile::Native& native);
bool releaseOutput(OutputFile::Native& native);
// After the commit, whatever became of it: the new file removed (and, where
// the commit failed, an output the run made itself to copy into).
void dropNewFile(OutputFile::Native& native, bool committed);
// Closes the device or FIFO written in place; false when the close failed.
bool closeInPlace(OutputFile::Native& native);
// Removes the new file and closes a device, whatever is there to remove or
// close: with no path, no memory and async-signal-safe calls only. When
// `ending` (the signal watch's discard, the process about to end), handles
// that another thread may still write through may be left open.
void discardFiles(OutputFile::Native& native, bool ending) noexcept;

}  // namespace devantrel
