// The roads of the output's life that are the same on every platform: the
// choice of where the new file is made and how the commit makes it the
// output, from facts about the output (a pure function, so that a table of
// cases tests it without files), and the test hook that forces roads and
// reaches the moments of a run that only a race would otherwise show.
#pragma once

#include <cstdint>
#include <optional>

namespace devantrel {

// What a system says when asked about a file: where it cannot say, the safe
// road is taken (copy in).
enum class Answer { kNo, kYes, kCannotTell };

// A moment of the output's life at which the run, when the test hook asks,
// sends itself a signal, so that a test reaches the moment without a race.
enum class Moment {
  kNone,
  kNewFileMade,  // a named new file just made, before a signal could find it
  kRemoving,     // the new file about to be removed (a discard, or a signal's)
  kCopyingIn,    // the first block of a copy-in written
};

// The test hook DEVANTREL_OUTPUT_ROAD: a comma-separated list of
//   "named"      no unnamed new file (where the platform has them),
//   "temporary"  the new file in the temporary folder,
//   "copy"       the commit copies in instead of renaming,
//   "signal-when-made", "signal-when-removing", "signal-when-copying"
//                SIGTERM (SIGINT when removing, which a SIGTERM may have
//                started) sent to the run itself at that moment,
//   "stop-when-copying"  SIGSTOP at the copy-in's moment (on Windows a
//                pause of two seconds there).
// A road the hook does not name is chosen as in a real run. Only the
// program the tests run reads the hook (letTestsForceRoads, called from
// platform/TestRoadsHook.cpp, which only that program holds); the program
// that is shipped never does.
struct RoadsForcedByTests {
  bool named = false;
  bool temporary = false;
  bool copy = false;
  Moment signalAt = Moment::kNone;
  bool stopWhenCopying = false;
};

// The roads the tests force; none in the program that is shipped, and none
// when DEVANTREL_OUTPUT_ROAD is not set.
RoadsForcedByTests roadsForcedByTests();
// What DEVANTREL_OUTPUT_ROAD says.
RoadsForcedByTests roadsOfTheTestHook();
// Makes roadsForcedByTests() ask `hook`: the test program's start-up does.
void letTestsForceRoads(RoadsForcedByTests (*hook)());

// What is known of the output when its road is chosen. The first two are
// found out by trying: a road is chosen again when the new file cannot be
// made where the last one said.
struct OutputFacts {
  bool exists = false;  // a regular file, opened for writing
  // The output's folder takes a new file (false: it refused one, for want
  // of permission, room or a writable file system).
  bool folderTakesNewFiles = true;
  // An unnamed new file can be made there, and named later.
  bool unnamedFiles = false;
  // The folder takes new names but refuses to remove or rename them
  // (append-only): no name may be made there that the run cannot take back.
  // Where it cannot tell, it is taken to.
  Answer folderKeepsNames = Answer::kNo;
  // What a rename over an existing output would change:
  bool otherLinks = false;          // a second hard link
  bool ownerKept = true;            // the owner and group can be given to a new file
  Answer attributes = Answer::kNo;  // extended attributes, which a new file lacks
  Answer inodeFlags = Answer::kNo;  // flags to put on the new file (kYes: tried at commit)
  uint32_t inputMode = 0600;        // permission bits of the input
  uint32_t outputMode = 0666;       // of the existing output
};

// Where the new file is made, and how it becomes the output.
enum class NewFilePlace { kBesideTheOutput, kTemporaryFolder };
enum class Commit {
  kRename,        // renamed over the output's name (named first where unnamed)
  kCopyIn,        // copied into the existing output, which keeps its inode
  kLinkAsOutput,  // an unnamed new file linked straight under the output's name
};
struct Road {
  NewFilePlace place = NewFilePlace::kBesideTheOutput;
  bool named = false;  // made under a dot name; else unnamed
  Commit commit = Commit::kRename;
  // The new file's permission bits: never more readable than the input nor
  // than the output it replaces; 0600 in the temporary folder, which is
  // shared and from which the file is only ever copied in.
  uint32_t mode = 0600;
  bool operator==(const Road&) const = default;
};

// The road for `facts`, as `forced` asks where it can be taken; nothing
// when there is none: the output is refused (a new output in a folder that
// refuses the new file, or that keeps every name where no unnamed file can
// be made).
std::optional<Road> chooseRoad(const OutputFacts& facts, const RoadsForcedByTests& forced);

}  // namespace devantrel
