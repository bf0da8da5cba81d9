#include "objects/ObjectHeader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "objects/DefaultObject.h"
#include "objects/LineLabel.h"
#include "objects/Vocabulary.h"

namespace devantrel {
namespace {

// The bytes of a whole header that lies in the reader's buffer, read with
// no check per field: the same reads as the ByteReader's, over a pointer.
// Positions count from the header's start.
class HeaderBytes {
 public:
  explicit HeaderBytes(const uint8_t* bytes) : bytes_(bytes) {}
  int readByte() { return bytes_[at_++]; }
  uint16_t readBE16() {
    const uint8_t* p = bytes_ + at_;
    at_ += 2;
    return static_cast<uint16_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]});
  }
  uint32_t readBE32() {
    const uint8_t* p = bytes_ + at_;
    at_ += 4;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  }
  size_t readBlock(std::span<uint8_t> out) {
    std::memcpy(out.data(), bytes_ + at_, out.size());
    at_ += out.size();
    return out.size();
  }
  void skip(uint64_t count) { at_ += count; }
  uint64_t position() const { return at_; }
  void seek(uint64_t position) { at_ = position; }

 private:
  const uint8_t* bytes_;
  uint64_t at_ = 0;
};

// The most bytes a header takes, from just after its tag, when it keeps all
// its tab stops: the fixed fields, 64 stops in the list and the version 5
// fields.
constexpr size_t kTabCountAt = 38;
constexpr size_t kMostHeaderBytes = 114 + 2 * kMaxTabStops + 12;

template <class Reader>
int16_t readSigned16(Reader& in) {
  return static_cast<int16_t>(in.readBE16());
}

// Tab stops are stored as differences; each position is the previous one
// plus the next difference, wrapped to 16 bits.
template <class Reader>
void decodeTabStops(Reader& in, int16_t* stops, int count) {
  uint16_t position = 0;
  for (int i = 0; i < count; ++i) {
    uint16_t difference = in.readBE16();
    position = static_cast<uint16_t>(i == 0 ? difference : position + difference);
    stops[i] = static_cast<int16_t>(position);
  }
}

// The header's fields, read from `in` in record order.
template <class Reader>
const ObjectType* decodeFields(Reader& in, ObjectHeader& h) {
  in.skip(4);
  h.version = static_cast<int8_t>(in.readByte());
  in.skip(1);
  h.type = readSigned16(in);
  in.skip(2);
  h.x = readSigned16(in);
  h.y = readSigned16(in);
  h.w = readSigned16(in);
  h.h = readSigned16(in);
  h.bfont = static_cast<int8_t>(in.readByte());
  h.font = static_cast<int8_t>(in.readByte());
  in.skip(2);
  for (int16_t& link : h.links) link = readSigned16(in);
  h.tabCount = readSigned16(in);

  // The eight words at offset 44 are inline tab stops when the type carries
  // TABS or the count is small enough to fit them (a negative count too);
  // otherwise they are the type's own words.
  const ObjectType* type = lookupObjectType(h.type);
  bool holdsTabs = type != nullptr && holds(type->params, Param::TABS);
  if (holdsTabs || (h.tabCount != 0 && h.tabCount <= kInlineTabWords)) {
    uint64_t wordsAt = in.position();
    decodeTabStops(in, h.tabStops.data(), kInlineTabWords);
    // A POPIMAGE's SX and SY are the first two words as stored, whatever
    // the tab count made of them.
    if (h.type == kPopImageType) {
      uint64_t after = in.position();
      in.seek(wordsAt);
      h.typeWords[0] = readSigned16(in);
      h.typeWords[1] = readSigned16(in);
      in.seek(after);
    }
  } else {
    for (int16_t& word : h.typeWords) word = readSigned16(in);
  }

  h.delay = readSigned16(in);
  h.cycle = readSigned16(in);
  h.stringCount = readSigned16(in);
  h.style = in.readBE32();
  h.bx = readSigned16(in);
  h.by = readSigned16(in);
  h.bw = readSigned16(in);
  h.bh = readSigned16(in);
  in.readBlock(h.btext);
  h.record = readSigned16(in);
  in.skip(2);
  h.defaultValue = readSigned16(in);
  h.maxVal = readSigned16(in);

  if (h.tabCount > kInlineTabWords) {
    // The list replaces the inline stops, its running sum started afresh.
    // Only 64 positions have room; the differences beyond are passed over.
    int kept = std::min<int>(h.tabCount, kMaxTabStops);
    decodeTabStops(in, h.tabStops.data(), kept);
    in.skip(2 * static_cast<uint64_t>(h.tabCount - kept));
    h.tabCount = static_cast<int16_t>(kept);
  } else if (h.tabCount < 0) {
    h.tabCount = 0;
  }

  if (h.version >= 5) {
    h.pages = in.readBE32();
    in.skip(8);
  } else {
    // A header without a pages field shows on page 1 alone, the default.
    h.pages = DefaultObject.pages;
  }

  // Trailing stops at position 0 are not in use.
  while (h.tabCount != 0 && h.tabStops[h.tabCount - 1] == 0) --h.tabCount;
  return type;
}

}  // namespace

const ObjectType* decodeObjectHeader(ByteReader& in, ObjectHeader& h) {
  // A header that lies whole in the buffer, as nearly every one does, is
  // read straight from it (bench/run.sh's lean-objects and objects shapes,
  // BM_DecodeObjectHeader); one near the buffer's end, the input's end or
  // with a tab list past 64 stops takes the reader's checked reads.
  std::span<const uint8_t> window = in.window();
  if (window.size() >= kMostHeaderBytes) {
    const uint8_t* count = window.data() + kTabCountAt;
    if (static_cast<int16_t>(count[0] << 8 | count[1]) <= kMaxTabStops) {
      HeaderBytes bytes(window.data());
      const ObjectType* type = decodeFields(bytes, h);
      in.advance(static_cast<size_t>(bytes.position()));
      return type;
    }
  }
  return decodeFields(in, h);
}

namespace {

constexpr auto kTypeKeywords = [] {
  std::array<TypeKeyword, kObjectTypeCount> keywords{};
  for (size_t i = 0; i < keywords.size(); ++i) {
    keywords[i] = padded<sizeof(TypeKeyword::bytes)>(ObjectTypeTable[i].keyword, "", "");
  }
  return keywords;
}();

}  // namespace

const TypeKeyword& typeKeyword(const ObjectType& type) {
  return kTypeKeywords[static_cast<size_t>(&type - ObjectTypeTable.data())];
}

void writeObjectLine(int recordIndex, const ObjectHeader& header, const ObjectType* type,
                     TextOutput& output) {
  if (type == nullptr) {
    output.put("# ");
    putLineLabel(output, int64_t{recordIndex} + 1);
    output.put(": unknown object type ");
    output.putDecimal(header.type);
    output.put('\n');
    return;
  }
  // One room check for the whole line, as every object writes one.
  LineWriter line(output, sizeof(TypeKeyword::bytes) + 1 + kLineLabelRoom + 1);
  line.put(typeKeyword(*type));
  line.put(' ');
  putLineLabel(line, int64_t{recordIndex} + 1);
  line.put('\n');
}

}  // namespace devantrel
