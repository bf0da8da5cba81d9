// Writes the seed corpus of the fuzz target into the folder named by its
// argument: the sample document and the documents of the fixture catalogue
// (builder/Fixtures.h), each wrapped as a fuzz input (FuzzInput.h)
// with the lines it wants typed.
#include <cstdio>
#include <string>
#include <vector>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "fuzz/FuzzInput.h"
#include "lock/Password.h"

namespace {

using namespace devantrel::testing;
using devantrel::fuzz::joinFuzzInput;

struct Seed {
  std::string name;
  Bytes document;
  std::string typed;
  uint8_t flags = 0;
};

std::vector<Seed> seeds() {
  std::vector<Seed> all;
  all.push_back({"sample", sampleDocument(), ""});
  all.push_back({"sample-typed-names-exe", sampleDocument(), "",
                 devantrel::fuzz::kTypedNames | devantrel::fuzz::kExeInvocation});
  // The sample read through buffers of a few bytes, so that every refill and
  // buffer-edge path is met at once.
  for (unsigned n : {1u, 3u, 7u, 16u, 18u}) {
    all.push_back({"sample-buffer-" + std::to_string(devantrel::fuzz::readerBufferSize(
                                          devantrel::fuzz::bufferSizeFlags(n), 0)),
                   sampleDocument(), "", devantrel::fuzz::bufferSizeFlags(n)});
  }
  all.push_back({"tags", recordsOfEveryTag(), "", devantrel::fuzz::kOutputExists});
  all.push_back({"starts-past-the-end", recordStartsPastTheEnd(), ""});
  all.push_back({"negative-count", negativeRecordCount(), ""});
  all.push_back({"list-past-the-end", recordListPastTheEnd(), ""});
  all.push_back({"version-4", headerFieldsAcrossRecords(), ""});
  all.push_back({"not-vantrel", foreignCreator(), ""});
  all.push_back({"name-without-nul", nameWithoutNul(), ""});
  all.push_back({"passwords-right", twoLocks(devantrel::passwordHash), kTwoLocksOpened});
  all.push_back({"passwords-wrong", twoLocks(devantrel::passwordHash), kTwoLocksSecondWrong});
  all.push_back({"tabs-inline", one(threeInlineTabStops()), ""});
  all.push_back({"tabs-wrap", one(tabStopsThatWrap()), ""});
  all.push_back({"tabs-negative", one(negativeTabCount()), ""});
  all.push_back({"tabs-list", one(tenListedTabStops()), ""});
  all.push_back({"tabs-over-64", one(seventyTabStops()), ""});
  // Headers that the end of the reader's first buffer (512 bytes) cuts: 64
  // stops one byte short of the most a header keeps, and tab lists that run
  // past it.
  const uint8_t buffer512 = devantrel::fuzz::bufferSizeFlags(21);
  all.push_back({"tabs-64-at-buffer-end", headerAtTheBufferEnd(sixtyFourTabStops(), 512, 253), "",
                 buffer512});
  all.push_back({"tabs-200-past-buffer-end", headerAtTheBufferEnd(twoHundredTabStops(), 512, 300),
                 "", buffer512});
  all.push_back({"tabs-32767-past-buffer-end", headerAtTheBufferEnd(tabCountOf32767(), 512, 300),
                 "", buffer512});
  // Fields that the end of the reader's buffer cuts exactly: an inline
  // reference whose seven bytes end a buffer of 512 bytes, and a header of
  // 64 stops that ends one and two bytes past a buffer of 32 KiB, its last
  // bytes passed over.
  all.push_back(
      {"reference-at-buffer-end", textAtTheBufferEnd("ab@12345@cd", 512, 9), "", buffer512});
  const uint8_t buffer32k = devantrel::fuzz::bufferSizeFlags(27);
  for (uint32_t past : {1u, 2u}) {
    all.push_back({"tabs-64-" + std::to_string(past) + "-past-buffer-end",
                   headerAtTheBufferEnd(sixtyFourTabStops(), 32 * 1024, 254 - past), "",
                   buffer32k});
  }
  all.push_back({"btext-full", one(fullButtonText()), ""});
  // Writes that land just short of the end of the output's 256 KiB buffer
  // after thousands of reference lines (as the program writes today): a
  // string's opening 15 bytes before it, a reference line 22, parameter
  // lines 1030, a chunk of text 20800.
  constexpr size_t kReturns = 44000;
  all.push_back({"opening-at-output-end",
                 referencesBefore(OutputEdge::kStringOpening, 12, 2331, 25, kReturns), ""});
  all.push_back({"reference-at-output-end",
                 referencesBefore(OutputEdge::kReferenceLine, 12, 2332, 25, kReturns), ""});
  all.push_back({"parameters-at-output-end",
                 referencesBefore(OutputEdge::kParameterLines, 15, 2274, 18, kReturns), ""});
  all.push_back({"chunk-at-output-end",
                 referencesBefore(OutputEdge::kTextChunk, 11, 1176, 18, kReturns), ""});
  all.push_back({"popimage", one(popImageWithTabStops()), ""});
  all.push_back({"strings", one(stringsOfEveryKind()), ""});
  all.push_back({"string-count-negative", one(negativeStringCount()), ""});
  all.push_back({"image-database", one(imageOfADatabase()), ""});
  all.push_back({"math", one(mathOfAReference()), ""});
  all.push_back({"unterminated", unterminatedString(), ""});
  all.push_back({"header-cut-short", headerCutShort(), ""});
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : seeds()) {
    std::vector<uint8_t> bytes = joinFuzzInput(seed.flags, seed.typed, seed.document);
    std::string path = std::string(argv[1]) + "/" + seed.name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
