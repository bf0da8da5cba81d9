/*
 * Serializes object specs, text resources and image data into big-endian bytes and joins the
 * records into one database. The put helpers append to the end of a shared byte vector, so the
 * order of calls is the file layout. Record functions return finished bytes, which the builder
 * keeps in order of addition. Offsets are worked out when build runs, so overrides of starts and
 * count can be set before or after the records are added.
 */
#include "builder/DocumentBuilder.h"

#include <cstring>
#include <stdexcept>

namespace devantrel::testing {

void putBE16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void putBE32(Bytes& out, uint32_t value) {
  putBE16(out, static_cast<uint16_t>(value >> 16));
  putBE16(out, static_cast<uint16_t>(value));
}

void putText(Bytes& out, std::string_view text) {
  // Grown and copied by hand: g++ 12 at -O2 sees overflows that are not there
  // in a range insert into an empty vector.
  size_t at = out.size();
  out.resize(at + text.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(out.data() + at, text.data(), text.size());
}

namespace {

// Text of exactly `size` bytes gets no NUL; shorter text is padded with zeros, and longer text
// throws so that later fields cannot shift.
void putFixed(Bytes& out, std::string_view text, size_t size) {
  if (text.size() > size) throw std::invalid_argument("text longer than its field");
  putText(out, text);
  out.insert(out.end(), size - text.size(), 0);
}

void putWord(Bytes& out, int16_t value) { putBE16(out, static_cast<uint16_t>(value)); }

}  // namespace

// Subtracts as unsigned so that the difference wraps modulo 65536 instead of leaving the int16_t
// range. Positions 10, 30, 60 give 10, 20, 30; the first is measured from 0.
std::vector<int16_t> tabDifferences(const std::vector<int16_t>& positions) {
  std::vector<int16_t> differences;
  int16_t previous = 0;
  for (int16_t p : positions) {
    differences.push_back(
        static_cast<int16_t>(static_cast<uint16_t>(p) - static_cast<uint16_t>(previous)));
    previous = p;
  }
  return differences;
}

void setTabStops(ObjectSpec& fields, const std::vector<int16_t>& positions) {
  std::vector<int16_t> differences = tabDifferences(positions);
  fields.tabCount = static_cast<int16_t>(positions.size());
  // Both stores are cleared first, so stops set earlier, or words the type put there itself, do
  // not survive. Eight stops still go inline; nine go to the list and leave the words zero.
  fields.words = {};
  fields.tabList.clear();
  if (positions.size() > 8) {
    fields.tabList = differences;
  } else {
    for (size_t i = 0; i < differences.size(); ++i) fields.words[i] = differences[i];
  }
}

std::string referenceTo(int index) { return "!@" + std::to_string(index); }

std::string inlineReferenceTo(int index) {
  std::string reference = std::to_string(index);
  // Index 12 becomes "@00012@"; an index of more than five digits is kept whole, so the reference
  // grows longer.
  if (reference.size() < 5) reference.insert(0, 5 - reference.size(), '0');
  reference.insert(0, 1, '@');
  reference.push_back('@');
  return reference;
}

Bytes textBlock(const std::vector<std::string>& strings, std::optional<int16_t> stringCount) {
  Bytes out;
  // The count decides only how many length words are written; the strings are written in full
  // either way. A negative count gives no length words, and a count above the number of strings
  // gives zeros for the extra ones.
  int16_t count = stringCount.value_or(static_cast<int16_t>(strings.size()));
  putBE32(out, 0);
  putBE32(out, 0);
  // One word per string; the compiler stores each string's length there.
  for (int i = 0; i < count; ++i) {
    putBE16(out, i < static_cast<int>(strings.size()) ? static_cast<uint16_t>(strings[i].size() + 1)
                                                      : 0);
  }
  putBE32(out, 0);
  putBE32(out, 0);
  for (const std::string& s : strings) {
    putText(out, s);
    out.push_back(0);
  }
  return out;
}

// Field order fixes the offsets: the tab count falls at 42, the inline words at 44 and maxVal at
// 116. Without a tab list the header takes 130 bytes in version 5 and 118 in version 4.
Bytes objectRecord(const ObjectSpec& s) {
  Bytes out;
  putText(out, "IHDR");
  putBE32(out, 0);
  out.push_back(static_cast<uint8_t>(s.version));
  out.push_back(0);
  putWord(out, s.type);
  putBE16(out, 0);
  for (int16_t v : {s.x, s.y, s.w, s.h}) putWord(out, v);
  out.push_back(static_cast<uint8_t>(s.bfont));
  out.push_back(static_cast<uint8_t>(s.font));
  putBE16(out, 0);
  for (int16_t link : s.links) putWord(out, link);
  putWord(out, s.tabCount);
  for (int16_t word : s.words) putWord(out, word);
  putWord(out, s.delay);
  putWord(out, s.cycle);
  putWord(out, s.stringCount.value_or(static_cast<int16_t>(s.strings.size())));
  putBE32(out, s.style);
  for (int16_t v : {s.bx, s.by, s.bw, s.bh}) putWord(out, v);
  putFixed(out, s.btext, 32);
  putWord(out, s.record);
  putBE16(out, 0);
  putWord(out, s.defaultValue);
  putWord(out, s.maxVal);
  // Written whole whatever tabCount says, so a spec can store a count that disagrees with its
  // list.
  for (int16_t d : s.tabList) putWord(out, d);
  if (s.version >= 5) {
    putBE32(out, s.pages);
    putBE32(out, 0);
    putBE32(out, 0);
  }
  Bytes block = textBlock(s.strings, s.stringCount);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

Bytes textResourceRecord(std::string_view text) {
  Bytes out;
  putText(out, "TRES");
  putBE32(out, 0);
  // The stored length counts the closing NUL, so "Res" gives 4.
  putBE32(out, static_cast<uint32_t>(text.size() + 1));
  Bytes block = textBlock({std::string(text)}, 1);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

Bytes imageRecord(uint16_t width, uint16_t height) {
  Bytes out;
  putText(out, "OImg");
  putBE16(out, width);
  putBE16(out, height);
  // One bit per pixel: 16 by 16 gives 32 bytes. Widening to uint32_t first keeps the product of
  // two large sides from overflowing int.
  for (uint32_t i = 0; i < uint32_t{width} * height / 8; ++i) {
    out.push_back(static_cast<uint8_t>(i * 37));
  }
  return out;
}

DocumentBuilder::DocumentBuilder(std::string name, std::string creator)
    : name_(std::move(name)), creator_(std::move(creator)) {}

int DocumentBuilder::add(Bytes record) {
  records_.push_back(std::move(record));
  return static_cast<int>(records_.size()) - 1;
}

Bytes DocumentBuilder::build() const {
  Bytes out;
  putFixed(out, name_, 32);
  putBE16(out, 0x0008);      // attributes: backup
  putBE16(out, 1);           // version
  putBE32(out, 0xB5A1C200);  // creation date
  putBE32(out, 0xB5A1C200);  // modification date
  putBE32(out, 0);           // backup date
  putBE32(out, 0);           // modification number
  putBE32(out, 0);           // application info
  putBE32(out, 0);           // sort info
  putFixed(out, "Data", 4);  // type
  putFixed(out, creator_, 4);
  putBE32(out, 0);  // unique ID seed
  putBE32(out, 0);  // next record list
  putBE16(out, count_.value_or(static_cast<uint16_t>(records_.size())));
  // The header so far is 78 bytes; each list entry takes 8 and the padding 2, so a single record
  // starts at 88.
  uint32_t start = static_cast<uint32_t>(out.size() + 8 * records_.size() + 2);
  for (size_t i = 0; i < records_.size(); ++i) {
    uint32_t entry = start;
    // The last override for an index wins. It changes only the stored entry: `start` still
    // advances by real sizes, so later records keep their true offsets.
    for (const auto& [index, value] : overrides_) {
      if (index == static_cast<int>(i)) entry = value;
    }
    putBE32(out, entry);
    putBE32(out, static_cast<uint32_t>(0x40000000 | (i + 1)));  // attributes, unique ID
    start += static_cast<uint32_t>(records_[i].size());
  }
  putBE16(out, 0);
  for (const Bytes& r : records_) out.insert(out.end(), r.begin(), r.end());
  return out;
}

}  // namespace devantrel::testing
