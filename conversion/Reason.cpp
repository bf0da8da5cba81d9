/*
 * Tells what a file is from its first bytes and puts the finding into words. findWhatItIs goes
 * from the most specific test to the least, and the first match decides; reasonFor then turns the
 * Finding into a sentence. The two share nothing but the Finding, in which only the fields
 * belonging to its kind have a meaning.
 */
#include "conversion/Reason.h"

#include <algorithm>

namespace devantrel {
namespace {

bool printable(uint8_t byte) { return byte >= 0x20 && byte < 0x7F; }

// The size is checked first, as std::equal reads as many bytes of `head` as the magic has. The
// cast matters where char is signed: '\x89' would be -119 there and never equal the byte 137.
bool startsWith(std::span<const uint8_t> head, std::string_view magic) {
  return head.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), head.begin(),
                    [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
}

// Four printable bytes at `offset`, or false.
bool code(std::span<const uint8_t> head, uint64_t offset, std::array<char, 4>& out) {
  // There is no bounds check: the caller must hold a whole header. On false, `out` may already be
  // partly filled.
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t byte = head[offset + i];
    if (!printable(byte)) return false;
    out[i] = static_cast<char>(byte);
  }
  return true;
}

// The highest byte comes first, as in the file: 0x56717A72 gives "Vqzr".
std::string codeText(uint32_t code) {
  return {static_cast<char>(code >> 24), static_cast<char>(code >> 16 & 0xFF),
          static_cast<char>(code >> 8 & 0xFF), static_cast<char>(code & 0xFF)};
}

}  // namespace

Finding findWhatItIs(std::span<const uint8_t> head) {
  Finding found;
  if (head.empty()) {
    found.kind = Finding::Kind::kEmpty;
    return found;
  }
  // A whole header that reads as a Palm database's is taken for one first,
  // whatever its name begins with: a database named "BMW" is no picture.
  if (head.size() >= kDatabaseHeaderSize) {
    // The search stops at the end of the name field, so a NUL further on in the header does not
    // count.
    bool nameEnds = std::find(head.begin(), head.begin() + kDatabaseNameSize, 0) !=
                    head.begin() + kDatabaseNameSize;
    if (nameEnds && code(head, kTypeOffset, found.type) &&
        code(head, kCreatorOffset, found.creator)) {
      found.kind = Finding::Kind::kOtherDatabase;
      return found;
    }
  }
  for (const KnownKind& known : kKnownKinds) {
    if (startsWith(head, known.magic)) {
      found.kind = Finding::Kind::kKnownKind;
      found.knownKind = known.name;
      return found;
    }
  }
  // Tried only after the known kinds, so a file of just the three JPEG bytes is still called a
  // picture. Past this point `head` holds a whole header.
  if (head.size() < kDatabaseHeaderSize) {
    found.kind = Finding::Kind::kTooShort;
    found.size = head.size();
    return found;
  }
  // Bytes from 0x80 up pass, which lets UTF-8 text through; one control byte such as 0x01 is
  // enough to rule text out.
  bool text = std::all_of(head.begin(), head.begin() + kDatabaseHeaderSize, [](uint8_t byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte >= 0x20;
  });
  found.kind = text ? Finding::Kind::kText : Finding::Kind::kNoDatabase;
  return found;
}

std::string reasonFor(const Finding& finding) {
  switch (finding.kind) {
    case Finding::Kind::kNothing: return {};
    case Finding::Kind::kEmpty: return "The file is empty";
    case Finding::Kind::kKnownKind:
      return "The file is " + std::string(finding.knownKind) + ", not a document";
    case Finding::Kind::kTooShort:
      return "The file holds only " + std::to_string(finding.size) +
             (finding.size == 1 ? " byte" : " bytes") +
             ": too short to be a Palm database, whose header alone takes " +
             std::to_string(kDatabaseHeaderSize) + " bytes";
    case Finding::Kind::kOtherDatabase:
      return "The file is a Palm database made by another application: creator '" +
             std::string(finding.creator.data(), finding.creator.size()) + "', type '" +
             std::string(finding.type.data(), finding.type.size()) +
             "'; Vantrel documents have the creator '" + codeText(kVantrelCreator) + "'";
    case Finding::Kind::kText: return "The file looks like text, not like a database";
    case Finding::Kind::kNoDatabase: return "The file is not a Palm database";
  }
  return {};
}

}  // namespace devantrel
