// The choice of the output's road from facts about the output, without
// files: where the new file is made, how the commit makes it the output,
// and how readable it is meanwhile.
#include "platform/OutputRoads.h"

#include <gtest/gtest.h>

namespace devantrel {
namespace {

constexpr NewFilePlace kBeside = NewFilePlace::kBesideTheOutput;
constexpr NewFilePlace kTemporary = NewFilePlace::kTemporaryFolder;

// The facts that most cases start from: no output yet, in a folder that takes new files. Unnamed
// files are switched on because OutputFacts has them off by default, which would make every road
// here a named one. With the default input mode 0644 the expected mode is 0644.
OutputFacts newOutput(uint32_t inputMode = 0644) {
  OutputFacts facts;
  facts.unnamedFiles = true;
  facts.inputMode = inputMode;
  return facts;
}

// Builds on newOutput(), so unnamed files stay on and the input stays 0644. The new file's mode is
// then limited by both files: an output of 0600 brings it down to 0600, and one of 0644 leaves it
// at 0644.
OutputFacts existingOutput(uint32_t outputMode = 0644) {
  OutputFacts facts = newOutput();
  facts.exists = true;
  facts.outputMode = outputMode;
  return facts;
}

// Takes the facts by value, so a case changes its own copy and can name just the fact it is about,
// inside the table's initializer. The change is a template parameter because each lambda has a
// type of its own.
template <typename Change>
OutputFacts with(OutputFacts facts, Change change) {
  change(facts);
  return facts;
}

// Each row gives the facts, what is forced and the whole road expected, and the loop at the end
// puts every row through chooseRoad. Most rows differ from a plain new or existing output in one
// fact, so that a failure points at the condition that reads it; the rows with two facts check how
// those combine.
TEST(ChooseRoad, FromTheFactsOfTheOutput) {
  struct Case {
    const char* name;
    OutputFacts facts;
    RoadsForcedByTests forced;
    std::optional<Road> road;  // nothing: refused
  };
  const RoadsForcedByTests none;
  RoadsForcedByTests named, temporary, copy;
  named.named = true;
  temporary.temporary = true;
  copy.copy = true;
  const Case cases[] = {
      // A new output: renamed into place, never more readable than the input.
      {"new", newOutput(), none, Road{kBeside, false, Commit::kRename, 0644}},
      {"new, no unnamed files", with(newOutput(), [](auto& f) { f.unnamedFiles = false; }), none,
       Road{kBeside, true, Commit::kRename, 0644}},
      {"new, named forced", newOutput(), named, Road{kBeside, true, Commit::kRename, 0644}},
      {"new, an executable input", newOutput(0755), none,
       Road{kBeside, false, Commit::kRename, 0644}},
      {"new, a private input", newOutput(0400), none, Road{kBeside, false, Commit::kRename, 0600}},
      {"new, copy and temporary forced", newOutput(), copy,
       Road{kBeside, false, Commit::kRename, 0644}},
      {"new, the folder refuses", with(newOutput(), [](auto& f) { f.folderTakesNewFiles = false; }),
       none, std::nullopt},
      {"new, temporary forced", newOutput(), temporary,
       Road{kBeside, false, Commit::kRename, 0644}},
      {"new, an append-only folder",
       with(newOutput(), [](auto& f) { f.folderKeepsNames = Answer::kYes; }), none,
       Road{kBeside, false, Commit::kLinkAsOutput, 0644}},
      {"new, an append-only folder, no unnamed files",
       with(newOutput(),
            [](auto& f) {
              // Either fact alone still leaves a road. Together they leave none: without unnamed
              // files the new file would need a name, and this folder would not let the run take
              // that name back.
              f.folderKeepsNames = Answer::kYes;
              f.unnamedFiles = false;
            }),
       none, std::nullopt},
      // An existing output: renamed over where a rename keeps what it is.
      {"existing", existingOutput(), none, Road{kBeside, false, Commit::kRename, 0644}},
      {"existing, more private than the input", existingOutput(0600), none,
       Road{kBeside, false, Commit::kRename, 0600}},
      {"existing, inode flags to keep",
       with(existingOutput(), [](auto& f) { f.inodeFlags = Answer::kYes; }), none,
       Road{kBeside, false, Commit::kRename, 0644}},
      {"existing, the folder cannot tell whether it is append-only: taken for one",
       with(existingOutput(), [](auto& f) { f.folderKeepsNames = Answer::kCannotTell; }), none,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      // ... else copied into.
      {"existing, a second hard link", with(existingOutput(), [](auto& f) { f.otherLinks = true; }),
       none, Road{kBeside, false, Commit::kCopyIn, 0644}},
      {"existing, an owner the run cannot give",
       with(existingOutput(), [](auto& f) { f.ownerKept = false; }), none,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      {"existing, extended attributes",
       with(existingOutput(), [](auto& f) { f.attributes = Answer::kYes; }), none,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      {"existing, attributes cannot be told",
       with(existingOutput(), [](auto& f) { f.attributes = Answer::kCannotTell; }), none,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      {"existing, inode flags cannot be told",
       with(existingOutput(), [](auto& f) { f.inodeFlags = Answer::kCannotTell; }), none,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      {"existing, copy forced", existingOutput(), copy,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      {"existing, an append-only folder",
       with(existingOutput(), [](auto& f) { f.folderKeepsNames = Answer::kYes; }), none,
       Road{kBeside, false, Commit::kCopyIn, 0644}},
      // ... through the temporary folder, 0600 there whatever the modes.
      {"existing, temporary forced", existingOutput(), temporary,
       Road{kTemporary, false, Commit::kCopyIn, 0600}},
      {"existing, the folder refuses",
       with(existingOutput(0666), [](auto& f) { f.folderTakesNewFiles = false; }), none,
       Road{kTemporary, false, Commit::kCopyIn, 0600}},
      {"existing, the folder refuses, no unnamed files",
       with(existingOutput(),
            [](auto& f) {
              // The two facts act on different parts of the road: the first moves the new file to
              // the temporary folder, the second makes it a named one there.
              f.folderTakesNewFiles = false;
              f.unnamedFiles = false;
            }),
       none, Road{kTemporary, true, Commit::kCopyIn, 0600}},
      {"existing, an append-only folder, no unnamed files",
       with(existingOutput(),
            [](auto& f) {
              // The same two facts refuse a new output above. Here there is a file to copy into,
              // so the new file can be made in the temporary folder instead.
              f.folderKeepsNames = Answer::kYes;
              f.unnamedFiles = false;
            }),
       none, Road{kTemporary, true, Commit::kCopyIn, 0600}},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, as all the cases share the same checks.
    SCOPED_TRACE(c.name);
    std::optional<Road> road = chooseRoad(c.facts, c.forced);
    // An ASSERT, since the lines below read through both optionals; when it fails, the test ends
    // here and later cases are not run.
    ASSERT_EQ(road.has_value(), c.road.has_value());
    // Both are empty here, so the refusal was the expected one and there is no road to compare.
    if (!road) continue;
    // The fields are compared one by one, not with Road's operator==, so that a failure tells
    // which of them is wrong.
    EXPECT_EQ(road->place, c.road->place);
    EXPECT_EQ(road->named, c.road->named);
    EXPECT_EQ(road->commit, c.road->commit);
    // The mode is printed again in octal, because the check itself shows it in decimal, where 0644
    // reads 420.
    EXPECT_EQ(road->mode, c.road->mode) << std::oct << road->mode;
  }
}

}  // namespace
}  // namespace devantrel
