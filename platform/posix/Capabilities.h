// What this system can do, as far as the output's life needs to know, named
// once and asked by the code and its tests alike. Where a system cannot say,
// the answer is "cannot tell", and the road taken is the safe one: the
// output is copied into rather than renamed over.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/OutputRoads.h"

namespace devantrel::capabilities {

// How a folder is held: a path-only handle (O_PATH) where the system has
// one, else a handle opened for reading.
extern const int kFolderHandle;

// Unnamed new files (O_TMPFILE), which can be given a name later through
// this process's descriptor names on procfs.
extern const bool kUnnamedFiles;
// Opens a new unnamed file in `folder` for reading and writing, with
// `mode`; -1 with errno set (EOPNOTSUPP where the system or the file
// system makes none).
int openUnnamedFile(int folder, unsigned mode);

// Whether the open folder is on procfs, whose names are this and other
// processes' own: Linux's; other systems' /dev/fd entries are devices.
bool onProcfs(int folder);

// Reserves room for `length` bytes from the start of the open file without
// changing its length (fallocate, FALLOC_FL_KEEP_SIZE); false with errno
// set (EOPNOTSUPP where the system or the file system cannot, ENOSPC where
// there is no room).
bool reserveRoom(int fd, int64_t length);
// Whether this process's descriptors are named on procfs (/proc/self/fd):
// what names an unnamed file, and what a descriptor named as output is.
bool procfsDescriptors();

// Whether the open file has extended attributes (an access-control list
// among them) that a rename over it would drop. The security label that
// SELinux gives every file is not one: the new file has its own.
Answer extendedAttributes(int fd);

// The inode flags a user may set (nodump, noatime, sync, no copy-on-write,
// no compression, direct access and the like) that a new file must take
// for a rename to keep them, immutable and append-only aside (an output
// with either cannot be opened for writing). 0 where the file system has
// none; nothing where the system cannot tell.
std::optional<uint32_t> keptInodeFlags(int fd);
// Puts `flags` (of keptInodeFlags) on the open file, which must still be
// empty (no copy-on-write can be set on no other); false when refused.
bool setKeptInodeFlags(int fd, uint32_t flags);

// Whether the file system of the open file writes every change to a new
// place (btrfs, bcachefs, ZFS), so that an overwrite needs as much room as
// it writes, or overwrites in place (ext2-4, xfs, exFAT). Where it cannot
// tell, kCannotTell.
Answer copiesOnWrite(int fd);
// Makes `to` share every extent of `from` (FICLONE: btrfs, xfs, bcachefs),
// needing no room for the data; false with errno set where it cannot
// (EOPNOTSUPP where the system has no such call, EXDEV across file
// systems, EINVAL where the two differ in copy-on-write).
bool cloneFile(int to, int from);

// Whether the folder (any open handle of it) is append-only: it takes new
// names but refuses to remove or rename them. A folder whose flags this
// user may not ask for is taken for one (kYes); kNo where the file system
// has no such flags.
Answer appendOnlyFolder(int folder);

}  // namespace devantrel::capabilities
