// Writes the documents of the web page's tests (web/test/), made with the
// document builder:
//
//   devantrel_make_web_documents FOLDER        the test documents below
//   devantrel_make_web_documents --text BYTES OUTPUT.pdb
//                                              about BYTES of prose in text
//                                              records of up to 60 KB, for
//                                              timing the page
//   devantrel_make_web_documents --one-record BYTES OUTPUT.pdb
//                                              BYTES of prose in one text
//                                              record, for the page's memory
//                                              and its progress by bytes
//   devantrel_make_web_documents --shelf COUNT FOLDER
//                                              COUNT small documents of
//                                              assorted records, shelf-NN.pdb
//   devantrel_make_web_documents --locked-after BYTES OUTPUT.pdb
//                                              BYTES of prose in text records,
//                                              then a lock opened by "late"
//
// The test documents: locked.pdb (the catalogue's two locks, opened by the
// lines of locked.answers), empty-lock.pdb (a lock opened by the empty
// line), foreign.pdb (the catalogue's database of another
// creator), "Vögel.pdb" (bytes above 127 in its database name and strings,
// its file name in UTF-8) and large.pdb (thousands of records of every kind).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "builder/Content.h"
#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"

namespace {

using devantrel::bench::Random;
using devantrel::testing::Bytes;
using devantrel::testing::DocumentBuilder;
using devantrel::testing::ObjectSpec;

using devantrel::testing::kGoto;
using devantrel::testing::kList;
using devantrel::testing::kWindow;

bool writeFile(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) std::perror(path.c_str());
  return ok;
}

bool writeFile(const std::string& path, const Bytes& bytes) {
  return writeFile(path,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Windows-1252 bytes: the database name "Vögel am Weiher – Frühjahr" and
// strings with accents, quotation marks, the euro sign and the bytes that
// code page leaves unassigned.
Bytes highBytesDocument() {
  DocumentBuilder doc("V\xF6gel am Weiher \x96 Fr\xFChjahr");
  ObjectSpec window;
  window.type = kWindow;
  window.w = 160;
  window.h = 120;
  window.strings = {
      "K\xF6nigsfischer, Gr\xFCnspecht und M\xE9sange \x84gefl\xFCgelt\x93\r"
      "Eintritt 3 \x80, \xA9 1999\t\xB0\xB1\xFF\x81\x8D\x8F\x90\x9D"};
  doc.addObject(window);
  ObjectSpec go;
  go.type = kGoto;
  go.btext =
      "Zur\xFC"
      "ck";
  go.strings = {devantrel::testing::referenceTo(0)};
  doc.addObject(go);
  ObjectSpec list;
  list.type = kList;
  devantrel::testing::setTabStops(list, {50, 100});
  list.strings = {
      "Stra\xDF"
      "e\tH\xE4user\t\xC6\xD8\xC5"};
  doc.addObject(list);
  doc.addTextResource(
      "Fu\xDFnote: \xAB"
      "caf\xE9\xBB " +
      devantrel::testing::inlineReferenceTo(2));
  return doc.build();
}

// Records of every kind, with texts between them and the odd skipped record.
Bytes largeDocument() {
  constexpr int kRecords = 12000;
  DocumentBuilder doc("Large generated \xC4rchiv");
  Random random(17);
  for (int n = 0; n < kRecords; ++n) {
    switch (n % 8) {
      case 3:
        doc.addTextResource(devantrel::bench::referenceText(random, 500 + random.below(4000)));
        break;
      case 5:
        doc.addTextResource(devantrel::bench::prose(random, 200 + random.below(3000)) +
                            "\xE4\xF6\xFC\x80");
        break;
      case 7:
        doc.add(n % 16 == 7 ? devantrel::testing::imageRecord(8, 8) : Bytes{'Z', 'Z', 'Z', 'Z'});
        break;
      default: doc.addObject(devantrel::bench::mixedObject(random, n, kRecords));
    }
  }
  return doc.build();
}

// About `total` bytes of prose in text records of up to 60 KB.
void addProse(DocumentBuilder& doc, size_t total) {
  constexpr size_t kMaxRecordText = 60 * 1000;
  Random random(5);
  for (size_t stored = 0; stored < total;) {
    size_t size = std::min(total - stored, 1000 + size_t{random.below(kMaxRecordText - 1000)});
    doc.addTextResource(devantrel::bench::prose(random, size));
    stored += size;
  }
}

Bytes textDocument(size_t total) {
  DocumentBuilder doc("Timing text");
  addProse(doc, total);
  return doc.build();
}

// A WINDOW, a PASSWORD object locked with the empty line, and a text.
Bytes emptyLockDocument() {
  DocumentBuilder doc("Empty lock");
  doc.addObject(devantrel::testing::object(kWindow, {"before"}));
  doc.addObject(devantrel::testing::lockedBy(devantrel::passwordHash, "", {"opened"}));
  doc.addTextResource("after the empty lock");
  return doc.build();
}

// `total` bytes of prose, then a lock opened by "late" and a text.
Bytes lockedAfterDocument(size_t total) {
  DocumentBuilder locked("Locked late");
  addProse(locked, total);
  locked.addObject(devantrel::testing::lockedBy(devantrel::passwordHash, "late", {"behind"}));
  locked.addTextResource("the end");
  return locked.build();
}

Bytes oneRecordDocument(size_t size) {
  DocumentBuilder doc("One huge record");
  Random random(11);
  doc.addTextResource(devantrel::bench::prose(random, size));
  return doc.build();
}

// Document `n` of a shelf: a window, then objects and texts of sizes that
// vary with `n`.
Bytes shelfDocument(int n) {
  DocumentBuilder doc("Shelf document " + std::to_string(n));
  Random random(100 + static_cast<uint32_t>(n));
  const int records = 2 + n % 7 * 3;
  for (int i = 0; i < records; ++i) {
    if (i % 3 == 2) {
      doc.addTextResource(devantrel::bench::prose(random, 100 + random.below(2000)));
    } else {
      doc.addObject(devantrel::bench::mixedObject(random, i, records));
    }
  }
  return doc.build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--text") {
    return writeFile(argv[3], textDocument(std::strtoull(argv[2], nullptr, 10))) ? 0 : 1;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--one-record") {
    return writeFile(argv[3], oneRecordDocument(std::strtoull(argv[2], nullptr, 10))) ? 0 : 1;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--locked-after") {
    return writeFile(argv[3], lockedAfterDocument(std::strtoull(argv[2], nullptr, 10))) ? 0 : 1;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--shelf") {
    const int count = std::atoi(argv[2]);
    for (int n = 1; n <= count; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/shelf-%02d.pdb", n);
      if (!writeFile(argv[3] + std::string(name), shelfDocument(n))) return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: %s FOLDER\n       %s --text BYTES OUTPUT.pdb\n"
                 "       %s --one-record BYTES OUTPUT.pdb\n       %s --shelf COUNT FOLDER\n"
                 "       %s --locked-after BYTES OUTPUT.pdb\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  bool ok =
      writeFile(folder + "locked.pdb", devantrel::testing::twoLocks(devantrel::passwordHash)) &&
      writeFile(folder + "locked.answers", std::string_view("first\nsecond\n")) &&
      writeFile(folder + "empty-lock.pdb", emptyLockDocument()) &&
      writeFile(folder + "foreign.pdb", devantrel::testing::foreignCreator()) &&
      writeFile(folder + "V\xC3\xB6gel.pdb", highBytesDocument()) &&
      writeFile(folder + "large.pdb", largeDocument());
  return ok ? 0 : 1;
}
