// The system's steps of the output's life, which the portable half
// (platform/OutputFile.cpp: the states and their order) calls; each
// platform gives them in its OutputFile.cpp, beside its OutputFile::open.
#pragma once

#include "platform/Files.h"

namespace devantrel {

// Before the commit, with signals still able to end the run: waits until no
// other run copies into the output, where this one's commit may copy in.
void waitForOtherCopyIns(OutputFile::Native& native);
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
