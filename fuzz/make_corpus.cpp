// Writes the seed corpus of the fuzz target into the folder named by its
// argument: the sample document and one document for each kind of fixture
// of the test suite, made by the document builder, each wrapped as a fuzz
// input (FuzzInput.h) with the lines it wants typed.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "lock/Password.h"
#include "tests/builder/DocumentBuilder.h"

namespace {

using namespace devantrel::testing;
using devantrel::fuzz::joinFuzzInput;

constexpr int16_t kList = 0, kWindow = 2, kGoto = 6, kLabel = 7, kImage = 8, kPassword = 11,
                  kPopImage = 14, kMath = 20;

struct Seed {
  std::string name;
  Bytes document;
  std::string typed;
  uint8_t flags = 0;
};

ObjectSpec object(int16_t type, std::vector<std::string> strings) {
  ObjectSpec s;
  s.type = type;
  s.strings = std::move(strings);
  return s;
}

Bytes one(const ObjectSpec& fields) {
  DocumentBuilder doc("Doc");
  doc.addObject(fields);
  return doc.build();
}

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

  {  // records handed over by tag
    DocumentBuilder doc("Doc");
    doc.addObject(object(kWindow, {"Hi"}));
    doc.addTextResource("Res");
    doc.add({0, 0, 0, 41});
    doc.add({0, 0, 0, 42});
    doc.add({0x80, 'A', 'B', 'C'});
    doc.add(imageRecord(8, 8));
    doc.addObject(object(42, {"never written"}));
    all.push_back({"tags", doc.build(), "", devantrel::fuzz::kOutputExists});
  }
  {  // record starts past the end, a negative count, a list past the end
    DocumentBuilder doc("Doc");
    doc.addTextResource("x");
    doc.addTextResource("y");
    doc.add({});
    doc.setRecordStart(0, 0x7FFFFFFF);
    doc.setRecordStart(1, 0x80000000);
    all.push_back({"starts-past-the-end", doc.build(), ""});
    DocumentBuilder negative("Doc");
    negative.addTextResource("x");
    negative.setRecordCount(0x8000);
    all.push_back({"negative-count", negative.build(), ""});
    DocumentBuilder longList("Doc");
    longList.setRecordCount(3);
    all.push_back({"list-past-the-end", longList.build(), ""});
  }
  {  // header fields carried across records, version 4
    DocumentBuilder doc("Doc");
    ObjectSpec first = object(9, {""});
    first.style = 1;
    first.pages = 0b100;
    doc.addObject(first);
    ObjectSpec second = first;
    second.version = 4;
    doc.addObject(second);
    all.push_back({"version-4", doc.build(), ""});
  }
  all.push_back({"not-vantrel", DocumentBuilder("Doc", "Xqzr").build(), ""});
  all.push_back({"name-without-nul", DocumentBuilder(std::string(32, 'Q')).build(), ""});
  {  // password objects, answered right then wrong
    DocumentBuilder doc("Doc");
    doc.addObject(object(kLabel, {""}));
    ObjectSpec lock = object(kPassword, {"one"});
    lock.record = static_cast<int16_t>(devantrel::passwordHash("first"));
    doc.addObject(lock);
    lock.record = static_cast<int16_t>(devantrel::passwordHash("second"));
    lock.strings = {"two"};
    doc.addObject(lock);
    all.push_back({"passwords-right", doc.build(), "F I R S T\nSecond"});
    all.push_back({"passwords-wrong", doc.build(), "first\nwrong\n"});
  }
  {  // tab stops: inline, trimmed, wrapped, negative, a list, more than 64
    ObjectSpec three = object(kList, {"a\tb"});
    setTabStops(three, {10, 30, 60});
    all.push_back({"tabs-inline", one(three), ""});
    ObjectSpec wrap = object(kList, {""});
    wrap.tabCount = 2;
    wrap.words = {30000, 30000};
    all.push_back({"tabs-wrap", one(wrap), ""});
    ObjectSpec negative = object(kList, {""});
    negative.tabCount = -3;
    negative.words = {4, 4};
    all.push_back({"tabs-negative", one(negative), ""});
    ObjectSpec ten = object(kList, {""});
    setTabStops(ten, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50});
    all.push_back({"tabs-list", one(ten), ""});
    ObjectSpec seventy = object(kList, {""});
    seventy.tabCount = 70;
    seventy.tabList = std::vector<int16_t>(70, 1);
    all.push_back({"tabs-over-64", one(seventy), ""});
    ObjectSpec pop = object(kPopImage, {"Pictures"});
    pop.tabCount = 2;
    pop.words = {40, 50};
    all.push_back({"popimage", one(pop), ""});
  }
  {  // strings: references, inline references, tabs and carriage returns
    ObjectSpec texts = object(kLabel, {"", "a\tb\rc\nd\xE9", "!@12", "!@ \t-5", "!@",
                                       "!@99999999999", "!x", "@00000@ @99999@ @1234@ @@00001@"});
    all.push_back({"strings", one(texts), ""});
    ObjectSpec counted = object(kGoto, {"!@3", "more"});
    counted.stringCount = -2;
    counted.btext = std::string(32, 'B');
    all.push_back({"string-count-negative", one(counted), ""});
    ObjectSpec image = object(kImage, {"MarshPictures"});
    image.record = 6;
    all.push_back({"image-database", one(image), ""});
    ObjectSpec math = object(kMath, {"!@3"});
    math.cycle = 0x80 | 2;
    all.push_back({"math", one(math), ""});
  }
  {  // a text string without a terminator, and a header cut short
    Bytes unterminated = one(object(kWindow, {"runs on"}));
    unterminated.pop_back();
    all.push_back({"unterminated", unterminated, ""});
    Bytes cut = one(object(kList, {"x"}));
    cut.resize(cut.size() - 100);
    all.push_back({"header-cut-short", cut, ""});
  }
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
