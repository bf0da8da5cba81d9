#include "builder/Fixtures.h"

#include <stdexcept>
#include <utility>

namespace devantrel::testing {

ObjectSpec object(int16_t type, std::vector<std::string> strings) {
  ObjectSpec s;
  s.type = type;
  s.strings = std::move(strings);
  return s;
}

ObjectSpec lockedBy(PasswordHashOf hash, std::string_view password,
                    std::vector<std::string> strings) {
  ObjectSpec s = object(kPassword, std::move(strings));
  // The hash takes the place of the record number. The cast keeps its 16 bits, and the builder
  // writes them back unchanged: 0x8001 is held as -32767 and stored as 80 01.
  s.record = static_cast<int16_t>(hash(password));
  return s;
}

Bytes one(const ObjectSpec& fields) {
  DocumentBuilder doc("Doc");
  doc.addObject(fields);
  return doc.build();
}

Bytes truncated(Bytes bytes, size_t n) {
  // Without this check resize would lengthen the file with zeros instead of cutting it. A cut at
  // the full size is allowed and changes nothing.
  if (n > bytes.size()) throw std::invalid_argument("cut past the end of the bytes");
  bytes.resize(n);
  return bytes;
}

Bytes smallDocument() {
  DocumentBuilder doc("Small");
  doc.addObject(object(kLabel, {"Hello"}));
  return doc.build();
}

Bytes twoLabels(const std::string& first, const std::string& creator) {
  DocumentBuilder doc("Roads", creator);
  doc.addObject(object(kLabel, {first}));
  doc.addObject(object(kLabel, {"second"}));
  return doc.build();
}

Bytes recordsOfEveryTag() {
  DocumentBuilder doc("Doc");
  doc.addObject(object(kWindow, {"Hi"}));
  doc.addTextResource("Res");
  // These records are a bare four-byte tag with no body; big-endian, they read as 41 and 42.
  doc.add({0, 0, 0, kLowestImageTag - 1});
  doc.add({0, 0, 0, kLowestImageTag});
  doc.add({0x80, 'A', 'B', 'C'});
  doc.add(imageRecord(8, 8));
  doc.addObject(object(kFirstUnknownType, {"never written"}));
  return doc.build();
}

Bytes recordStartsPastTheEnd() {
  DocumentBuilder doc("Doc");
  doc.addTextResource("x");
  doc.addTextResource("y");
  // With three list entries the records begin at 104, and each text resource takes 32 bytes, so
  // this one's start is 168, the size of the file.
  doc.add({});
  doc.setRecordStart(0, 0x7FFFFFFF);
  doc.setRecordStart(1, 0x80000000);
  return doc.build();
}

Bytes negativeRecordCount() {
  DocumentBuilder doc("Doc");
  doc.addTextResource("x");
  doc.setRecordCount(0x8000);
  return doc.build();
}

Bytes recordListPastTheEnd() {
  DocumentBuilder doc("Doc");
  // The file is 80 bytes long: the header's 78 and the padding. Three entries would need the list
  // to reach 102.
  doc.setRecordCount(3);
  return doc.build();
}

Bytes headerFieldsAcrossRecords() {
  DocumentBuilder doc("Doc");
  ObjectSpec first = object(kRect, {""});
  first.style = kInverted;
  first.pages = 0b100;
  doc.addObject(first);
  ObjectSpec second = first;
  // The copy still has pages 0b100 in its spec, but a version 4 record leaves them out.
  second.version = 4;
  second.style = 0;
  doc.addObject(second);
  return doc.build();
}

Bytes foreignCreator() { return DocumentBuilder("Doc", "Xqzr").build(); }

Bytes nameWithoutNul() { return DocumentBuilder(std::string(32, 'Q')).build(); }

Bytes twoLocks(PasswordHashOf hash) {
  DocumentBuilder doc("Doc");
  doc.addObject(object(kLabel, {""}));
  doc.addObject(lockedBy(hash, "first", {"one"}));
  doc.addObject(lockedBy(hash, "second", {"two"}));
  return doc.build();
}

Bytes lockedDocument(PasswordHashOf hash, const std::string& first) {
  DocumentBuilder doc("Locked");
  doc.addTextResource(first);
  doc.addObject(lockedBy(hash, kLockedPassword, {}));
  doc.addTextResource("after");
  return doc.build();
}

Bytes lockOfUnknownType(PasswordHashOf hash) {
  ObjectSpec odd = lockedBy(hash, "x", {"t"});
  // Changed after lockedBy, so the record field still holds the hash of "x".
  odd.type = kPassword + 64;
  return one(odd);
}

Bytes unterminatedString() {
  Bytes doc = one(object(kWindow, {"runs on"}));
  // The last string's NUL is the last byte of the file, so cutting one byte removes just that.
  return truncated(doc, doc.size() - 1);
}

Bytes headerCutShort() {
  Bytes doc = one(object(kList, {"x"}));
  // The record is 150 bytes: a header of 130 and a text block of 20. Cutting 100 leaves 50, which
  // ends among the inline tab words.
  return truncated(doc, doc.size() - 100);
}

ObjectSpec threeInlineTabStops() {
  ObjectSpec s = object(kList, {"a\tb"});
  setTabStops(s, {10, 30, 60});
  return s;
}

ObjectSpec tabStopsThatWrap() {
  ObjectSpec s = object(kList, {""});
  s.tabCount = 2;
  // The second position is 60000, beyond an int16_t; wrapped to 16 bits it is -5536.
  s.words = {30000, 30000};
  return s;
}

ObjectSpec negativeTabCount() {
  ObjectSpec s = object(kList, {""});
  s.tabCount = -3;
  s.words = {4, 4};
  return s;
}

ObjectSpec tenListedTabStops() {
  ObjectSpec s = object(kList, {""});
  setTabStops(s, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50});
  return s;
}

ObjectSpec seventyTabStops() {
  ObjectSpec s = object(kList, {""});
  s.tabCount = 70;
  s.tabList = std::vector<int16_t>(70, 1);
  return s;
}

namespace {

// `tabCount` is what the header claims and `listed` is how many differences are really stored.
// Bits 0 and 31 of the pages word stand for pages 1 and 32.
ObjectSpec onPagesOneAndThirtyTwo(int16_t tabCount, size_t listed) {
  ObjectSpec s = object(kList, {""});
  s.tabCount = tabCount;
  s.tabList = std::vector<int16_t>(listed, 1);
  s.pages = 0x80000001;
  return s;
}

}  // namespace

ObjectSpec sixtyFourTabStops() { return onPagesOneAndThirtyTwo(64, 64); }

ObjectSpec twoHundredTabStops() { return onPagesOneAndThirtyTwo(200, 200); }

ObjectSpec tabCountOf32767() { return onPagesOneAndThirtyTwo(32767, 200); }

Bytes headerAtTheBufferEnd(const ObjectSpec& fields, uint32_t bufferSize, uint32_t left) {
  // The filler and the object take two list entries; the stored count of
  // one leaves the filler unlisted.
  constexpr uint32_t kFirstRecord = 78 + 2 * 8 + 2;
  // Unsigned, so a buffer that is too small wraps to a huge start; the first test below catches
  // that. With a buffer of 1024 and 100 left, the tag starts at 920 and ends at 924, 100 bytes
  // before the edge.
  const uint32_t start = bufferSize - left - 4;
  if (bufferSize < left + 4 || start < kFirstRecord) {
    throw std::invalid_argument("the header cannot start there");
  }
  DocumentBuilder doc("Doc");
  doc.add(Bytes(start - kFirstRecord, 0));
  doc.addObject(fields);
  // Entry 0 belongs to the filler but is pointed at the object, whose real start is the same
  // number because the filler fills the gap from 96.
  doc.setRecordStart(0, start);
  doc.setRecordCount(1);
  return doc.build();
}

Bytes textAtTheBufferEnd(std::string_view text, uint32_t bufferSize, uint32_t left) {
  // The filler and the resource take two list entries; the stored count of
  // one leaves the filler unlisted. The text lies 30 bytes into its record.
  constexpr uint32_t kFirstRecord = 78 + 2 * 8 + 2;
  constexpr uint32_t kTextInRecord = 30;
  if (bufferSize < left + kTextInRecord || bufferSize - left - kTextInRecord < kFirstRecord) {
    throw std::invalid_argument("the text cannot start there");
  }
  const uint32_t start = bufferSize - left - kTextInRecord;
  DocumentBuilder doc("Doc");
  doc.add(Bytes(start - kFirstRecord, 0));
  doc.addTextResource(text);
  doc.setRecordStart(0, start);
  doc.setRecordCount(1);
  return doc.build();
}

ObjectSpec fullButtonText() {
  ObjectSpec s = object(kGoto, {"!@3"});
  s.btext = std::string(32, 'A');
  s.record = 0x4141;
  return s;
}

Bytes referencesBefore(OutputEdge edge, size_t lead, size_t references, size_t lastLength,
                       size_t leadReturns) {
  if (references == 0 || lastLength < 18 || lastLength > 25) {
    throw std::invalid_argument("no such reference lines");
  }
  // "\tDATABASE @ln0001\n" takes 18 bytes, for "!@0"; a label of more
  // digits more, up to "@ln-2147483647" for a number that 32 bits clamp.
  static const char* const kLastNumbers[] = {"0",       "9999",     "99999",     "999999",
                                             "9999999", "99999999", "999999999", "-2147483648"};
  DocumentBuilder doc("Doc");
  ObjectSpec image = object(kImage, {std::string(leadReturns, '\r') + std::string(lead, 'l')});
  for (size_t i = 1; i < references; ++i) image.strings.push_back("!@0");
  image.strings.push_back(std::string("!@") + kLastNumbers[lastLength - 18]);
  switch (edge) {
    case OutputEdge::kStringOpening: image.strings.push_back("x"); break;
    case OutputEdge::kReferenceLine: break;
    case OutputEdge::kTextChunk:
      // The "@" among a block's last bytes ends the first block a byte
      // short, so that the last block the chunk begins runs on 63 bytes
      // past the chunk's end.
      image.strings.push_back(std::string(63, '\r') + "@" + std::string(5000, '\r'));
      break;
    case OutputEdge::kParameterLines: break;
  }
  doc.addObject(image);
  if (edge == OutputEdge::kParameterLines) {
    ObjectSpec list = object(kPopList, {"!@0"});
    list.x = list.y = list.w = list.h = -32768;
    list.bx = list.by = list.bw = list.bh = -32768;
    list.font = -128;
    list.links = {32766, 32766, 32766, 32766, 32766, 32766, 32766, 32766};
    std::vector<int16_t> stops;
    for (int16_t i = 0; i < 64; ++i) stops.push_back(static_cast<int16_t>(-32768 + i));
    setTabStops(list, stops);
    list.style = 0x0FFFFFFF;
    list.btext = std::string(32, '"');
    list.defaultValue = list.maxVal = -32768;
    list.pages = 0xFFFFFFFF;
    doc.addObject(list);
  }
  return doc.build();
}

ObjectSpec popImageWithTabStops() {
  ObjectSpec s = object(kPopImage, {"Pictures"});
  s.tabCount = 2;
  // Read as tab differences, these words give stops at 40 and 90.
  s.words = {40, 50};
  return s;
}

ObjectSpec stringsOfEveryKind() {
  return object(kLabel, {"", "a\tb\rc\nd\xE9", "!@12", "!@ \t-5", "!@", "!@99999999999", "!x",
                         "@00000@ @99999@ @1234@ @@00001@"});
}

ObjectSpec negativeStringCount() {
  ObjectSpec s = object(kGoto, {"!@3", "more"});
  // No length words are written for a negative count, yet both strings still follow the block's
  // fixed words.
  s.stringCount = -2;
  s.btext = std::string(32, 'B');
  return s;
}

ObjectSpec imageOfADatabase() {
  ObjectSpec s = object(kImage, {"MarshPictures"});
  s.record = 6;
  return s;
}

ObjectSpec mathOfAReference() {
  ObjectSpec s = object(kMath, {"!@3"});
  s.cycle = 0x80 | 2;
  return s;
}

}  // namespace devantrel::testing
