// Writes one benchmark document, made with the document builder.
//
//   devantrel_bench_documents text       BYTES  OUTPUT.pdb
//   devantrel_bench_documents references BYTES  OUTPUT.pdb
//   devantrel_bench_documents objects    COUNT  OUTPUT.pdb
//   devantrel_bench_documents large      BYTES  OUTPUT.pdb
//   devantrel_bench_documents dense-text       BYTES OUTPUT.pdb
//   devantrel_bench_documents dense-references BYTES OUTPUT.pdb
//   devantrel_bench_documents lean-objects     COUNT OUTPUT.pdb
//   devantrel_bench_documents shelf            COUNT FOLDER
//
// text and references: about BYTES of strings in object records and text
// resource records of up to 60 KB each. objects: COUNT object records of
// mixed types. large: one text resource holding BYTES of prose, written as
// it is made so that the document never has to be held in memory.
// dense-text and dense-references: about BYTES of text in text resources of
// 60 KB, with a stop about every 11 bytes. lean-objects: COUNT object
// records whose folio source is about the document's size. shelf: COUNT
// small documents (about 8 KB each: a few objects and a text resource or
// two) in FOLDER, named shelf-0000.pdb on, the documents users mostly hold.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "builder/Content.h"
#include "builder/DocumentBuilder.h"

namespace {

using devantrel::bench::Random;
using devantrel::testing::Bytes;
using devantrel::testing::DocumentBuilder;

constexpr size_t kMaxRecordText = 60 * 1000;
constexpr int kMaxRecords = 32767;

bool writeAll(std::FILE* f, const void* data, size_t size) {
  return std::fwrite(data, 1, size, f) == size;
}

// Records of up to 60 KB of text each, by turns an object with one to three
// strings and a text resource, until `total` bytes of text are stored.
Bytes textDocument(size_t total, bool references) {
  DocumentBuilder doc("Benchmark " + std::string(references ? "references" : "text"));
  Random random(references ? 7 : 5);
  auto text = [&](size_t size) {
    return references ? devantrel::bench::referenceText(random, size)
                      : devantrel::bench::prose(random, size);
  };
  size_t stored = 0;
  for (int n = 0; stored < total && n < kMaxRecords; ++n) {
    size_t size = std::min(total - stored, 1000 + size_t{random.below(kMaxRecordText - 1000)});
    if (n % 2 == 0) {
      devantrel::testing::ObjectSpec fields = devantrel::bench::mixedObject(random, n, kMaxRecords);
      fields.strings.clear();
      int strings = 1 + static_cast<int>(random.below(3));
      for (int i = 0; i < strings; ++i) fields.strings.push_back(text(size / strings));
      doc.addObject(fields);
    } else {
      doc.addTextResource(text(size));
    }
    stored += size;
  }
  return doc.build();
}

// Text resources of 60 KB until `total` bytes of text are stored.
Bytes denseDocument(size_t total, bool references) {
  DocumentBuilder doc("Benchmark dense " + std::string(references ? "references" : "text"));
  Random random(references ? 19 : 17);
  for (size_t stored = 0; stored < total;) {
    size_t size = std::min(total - stored, kMaxRecordText);
    doc.addTextResource(references ? devantrel::bench::denseReferenceText(random, size)
                                   : devantrel::bench::denseProse(random, size));
    stored += size;
  }
  return doc.build();
}

Bytes objectsDocument(int count, bool lean) {
  DocumentBuilder doc(lean ? "Benchmark lean objects" : "Benchmark objects");
  Random random(lean ? 23 : 11);
  for (int n = 0; n < count; ++n) {
    doc.addObject(lean ? devantrel::bench::leanObject(random, n, count)
                       : devantrel::bench::mixedObject(random, n, count));
  }
  return doc.build();
}

// A small document of the shelf: a few mixed objects and lean ones, and a
// text resource or two of prose, about 8 KB in all.
Bytes shelfDocument(Random& random, int n) {
  DocumentBuilder doc("Shelf " + std::to_string(n));
  int objects = 4 + static_cast<int>(random.below(12));
  for (int i = 0; i < objects; ++i) {
    doc.addObject(i % 2 == 0 ? devantrel::bench::mixedObject(random, i, objects)
                             : devantrel::bench::leanObject(random, i, objects));
  }
  int texts = 1 + static_cast<int>(random.below(2));
  for (int i = 0; i < texts; ++i) {
    doc.addTextResource(devantrel::bench::prose(random, 1500 + random.below(4000)));
  }
  return doc.build();
}

bool writeShelf(const std::string& folder, int count) {
  Random random(29);
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/shelf-%04d.pdb", n);
    std::string path = folder + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    Bytes bytes = shelfDocument(random, n);
    bool ok = writeAll(f, bytes.data(), bytes.size());
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

// The document with one empty text resource, whose string is then streamed
// in place of the final NUL; the two length fields, which the conversion
// does not read, are set to the real length.
bool writeLarge(std::FILE* f, uint64_t size) {
  DocumentBuilder doc("Benchmark large");
  doc.addTextResource("");
  Bytes bytes = doc.build();
  // The empty text resource: tag, 4 bytes, length (4), text block of
  // 18 bytes with the per-string word at block offset 8, then the NUL.
  constexpr size_t kRecordSize = 4 + 4 + 4 + 18 + 1;
  size_t record = bytes.size() - kRecordSize;
  uint32_t length = static_cast<uint32_t>(size + 1);
  for (int i = 0; i < 4; ++i) bytes[record + 8 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  bytes[record + 12 + 8] = static_cast<uint8_t>(length >> 8);
  bytes[record + 12 + 9] = static_cast<uint8_t>(length);
  if (!writeAll(f, bytes.data(), bytes.size() - 1)) return false;

  Random random(13);
  std::string chunk = devantrel::bench::prose(random, 4 << 20);
  for (uint64_t left = size; left != 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    if (!writeAll(f, chunk.data(), n)) return false;
    left -= n;
  }
  return writeAll(f, "", 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: %s SHAPE SIZE OUTPUT.pdb\n  shapes: text references objects large "
                 "dense-text dense-references lean-objects shelf\n",
                 argv[0]);
    return 2;
  }
  std::string_view shape = argv[1];
  uint64_t size = std::strtoull(argv[2], nullptr, 10);
  if (shape == "shelf") {
    if (!writeShelf(argv[3], static_cast<int>(std::min<uint64_t>(size, 10000)))) {
      std::perror(argv[3]);
      return 1;
    }
    return 0;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (f == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  bool ok = true;
  if (shape == "text" || shape == "references") {
    Bytes bytes = textDocument(static_cast<size_t>(size), shape == "references");
    ok = writeAll(f, bytes.data(), bytes.size());
  } else if (shape == "dense-text" || shape == "dense-references") {
    Bytes bytes = denseDocument(static_cast<size_t>(size), shape == "dense-references");
    ok = writeAll(f, bytes.data(), bytes.size());
  } else if (shape == "objects" || shape == "lean-objects") {
    Bytes bytes = objectsDocument(static_cast<int>(std::min<uint64_t>(size, kMaxRecords)),
                                  shape == "lean-objects");
    ok = writeAll(f, bytes.data(), bytes.size());
  } else if (shape == "large") {
    ok = writeLarge(f, size);
  } else {
    std::fprintf(stderr, "unknown shape %s\n", argv[1]);
    std::fclose(f);
    return 2;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
