// The test hook of the output's life, the same on every platform:
// DEVANTREL_OUTPUT_ROAD forces roads whatever the system and the file system
// would choose, so that the tests take every one of them.
#pragma once

namespace devantrel {

struct OutputRoads {
  bool named = false;      // no unnamed new file (where the platform has them)
  bool temporary = false;  // the new file in the temporary folder
  bool copy = false;       // the commit copies in instead of renaming
};

// The roads that DEVANTREL_OUTPUT_ROAD forces: a comma-separated list of
// "named", "temporary" and "copy"; none when it is not set.
OutputRoads forcedOutputRoads();

}  // namespace devantrel
