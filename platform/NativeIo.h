// How the platform holds an open file, and the two whole reads and writes
// through one that every file of a run goes by. One header per platform,
// of this same name (platform/<platform>/NativeIo.h), chosen by the build
// (DEVANTREL_NATIVE_IO_H, which devantrel_platform sets for every target
// that uses it), each giving:
//
//   NativeHandle, kNoHandle   an open file (a descriptor, a HANDLE) and none
//   readAt(handle, offset, buffer)
//       copies up to buffer.size() bytes from `offset` on, no shared file
//       position playing a part, going on after partial reads and
//       interruptions; answers as ByteSource::readAt does: how many bytes
//       were copied (fewer only at the end), or nothing when a read failed
//   writeAll(handle, bytes)
//       writes all of `bytes`, going on after partial writes and
//       interruptions; false when a write fails. Async-signal-safe, so that
//       a signal watch's last step may write with it.
#pragma once

#include DEVANTREL_NATIVE_IO_H
