/*
 * Picks the road of a new file by testing the facts in a fixed order: a missing output is settled
 * first, with only a rename or a link open to it, and an existing one then goes through the
 * temporary folder, a rename or a copy-in. What tests force comes through one file-wide hook
 * pointer, and nothing is forced while it is null.
 */
#include "platform/OutputRoads.h"

#include <cstdlib>
#include <string_view>

namespace devantrel {

namespace {
RoadsForcedByTests (*gHook)() = nullptr;
}  // namespace

void letTestsForceRoads(RoadsForcedByTests (*hook)()) { gHook = hook; }

RoadsForcedByTests roadsForcedByTests() {
  return gHook != nullptr ? gHook() : RoadsForcedByTests{};
}

RoadsForcedByTests roadsOfTheTestHook() {
  RoadsForcedByTests roads;
  const char* hook = std::getenv("DEVANTREL_OUTPUT_ROAD");
  std::string_view list = hook != nullptr ? hook : "";
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view road = list.substr(0, comma);
    if (road == "named") roads.named = true;
    if (road == "temporary") roads.temporary = true;
    if (road == "copy") roads.copy = true;
    if (road == "signal-when-made") roads.signalAt = Moment::kNewFileMade;
    if (road == "signal-when-removing") roads.signalAt = Moment::kRemoving;
    if (road == "signal-when-copying") roads.signalAt = Moment::kCopyingIn;
    if (road == "stop-when-copying") roads.stopWhenCopying = true;
    // The last item has no comma, so emptying the list here is what ends the loop.
    list = comma == std::string_view::npos ? "" : list.substr(comma + 1);
  }
  return roads;
}

std::optional<Road> chooseRoad(const OutputFacts& facts, const RoadsForcedByTests& forced) {
  Road road;
  road.named = forced.named || !facts.unnamedFiles;
  // A folder that keeps every name made in it, or may, gets none from the
  // run.
  const bool keepsNames = facts.folderKeepsNames != Answer::kNo;
  if (!facts.exists) {
    // A new output can only be made in its own folder, and in one that
    // keeps every name, only from an unnamed file.
    if (!facts.folderTakesNewFiles || (keepsNames && road.named)) return std::nullopt;
    road.commit = keepsNames ? Commit::kLinkAsOutput : Commit::kRename;
    // The owner can read and write whatever the input's mode, and no execute bit passes: 0755
    // gives 0644, 0400 gives 0600.
    road.mode = 0666 & (facts.inputMode | 0600);
    return road;
  }
  if (forced.temporary || !facts.folderTakesNewFiles || (keepsNames && road.named)) {
    road.place = NewFilePlace::kTemporaryFolder;
    road.commit = Commit::kCopyIn;
    road.mode = 0600;
    return road;
  }
  road.mode = 0666 & (facts.inputMode | 0600) & (facts.outputMode | 0600);
  // Attributes must be a plain kNo, while inode flags bar the rename only when they cannot be
  // told.
  const bool renameKeepsTheOutput = !forced.copy && !keepsNames && !facts.otherLinks &&
                                    facts.ownerKept && facts.attributes == Answer::kNo &&
                                    facts.inodeFlags != Answer::kCannotTell;
  road.commit = renameKeepsTheOutput ? Commit::kRename : Commit::kCopyIn;
  return road;
}

}  // namespace devantrel
