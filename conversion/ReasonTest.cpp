// What a file that is not a Vantrel document is found to be, and the words
// every front end gives for it.
#include "conversion/Reason.h"

#include <gtest/gtest.h>

#include <string>

#include "builder/DocumentBuilder.h"

namespace devantrel {
namespace {

using testing::Bytes;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(Reason, FoundFromTheFirstBytes) {
  const Bytes foreign = testing::DocumentBuilder("Doc", "Xqzr").build();
  const std::string notPalm = "The file is not a Palm database";
  const std::string text = "The file looks like text, not like a database";
  struct Case {
    const char* rule;
    Bytes head;
    std::string reason;
  };
  const Case cases[] = {
      {"no byte", {}, "The file is empty"},
      {"one byte",
       {0},
       "The file holds only 1 byte: too short to be a Palm database, whose "
       "header alone takes 78 bytes"},
      {"one byte short of a header", Bytes(77, 'a'),
       "The file holds only 77 bytes: too short to be a Palm database, whose header alone takes "
       "78 bytes"},
      // A kind is told by its first bytes, however short the file.
      {"a PNG picture", bytesOf("\x89PNG\r\n\x1a\n"), "The file is a PNG picture, not a document"},
      {"JPEG, its magic alone", bytesOf("\xff\xd8\xff"),
       "The file is a JPEG picture, not a document"},
      {"JPEG, one byte of it short", bytesOf("\xff\xd8"),
       "The file holds only 2 bytes: too short to be a Palm database, whose header alone takes "
       "78 bytes"},
      {"a GIF picture", bytesOf("GIF89a"), "The file is a GIF picture, not a document"},
      {"a BMP picture", bytesOf("BM\x36\x00\x0c\x00"), "The file is a BMP picture, not a document"},
      {"a PDF file", bytesOf("%PDF-1.7\n"), "The file is a PDF file, not a document"},
      {"a zip archive", bytesOf("PK\x03\x04rest"), "The file is a zip archive, not a document"},
      {"a gzip archive", bytesOf("\x1f\x8b\x08\x00"), "The file is a gzip archive, not a document"},
      {"a 7z archive", bytesOf("7z\xbc\xaf\x27\x1c"), "The file is a 7z archive, not a document"},
      {"a RAR archive", bytesOf("Rar!\x1a\x07"), "The file is a RAR archive, not a document"},
      {"another application's database", foreign,
       "The file is a Palm database made by another application: creator 'Xqzr', type 'Data'; "
       "Vantrel documents have the creator 'Vqzr'"},
      // The page's rule for a Palm database: a NUL in the name field, and
      // type and creator of printable ASCII.
      {"a name field without a NUL", testing::DocumentBuilder(std::string(32, 'Q'), "Xqzr").build(),
       notPalm},
      {"a creator with a space", testing::DocumentBuilder("Doc", "Xq r").build(),
       "The file is a Palm database made by another application: creator 'Xq r', type 'Data'; "
       "Vantrel documents have the creator 'Vqzr'"},
      {"a creator with a control byte", testing::DocumentBuilder("Doc", "X\x01zr").build(),
       notPalm},
      {"a creator with byte 0x7F", testing::DocumentBuilder("Doc", "X\x7Fzr").build(), notPalm},
      {"text with tabs, line ends and UTF-8", bytesOf(std::string(70, 'a') + "\t\r\n\xc3\xa9 ok"),
       text},
      {"text with one control byte", bytesOf(std::string(77, 'a') + "\x01"), notPalm},
      // A Palm database is told before the kinds: one whose name begins
      // with a picture's magic is still a database.
      {"a database named BM...", testing::DocumentBuilder("BMW", "Xqzr").build(),
       "The file is a Palm database made by another application: creator 'Xqzr', type 'Data'; "
       "Vantrel documents have the creator 'Vqzr'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::span<const uint8_t> head(c.head.data(), std::min(c.head.size(), kDatabaseHeaderSize));
    EXPECT_EQ(reasonFor(findWhatItIs(head)), c.reason);
  }
  EXPECT_EQ(reasonFor(Finding{}), "");
}

}  // namespace
}  // namespace devantrel
