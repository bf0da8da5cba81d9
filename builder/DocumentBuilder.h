// Builds Vantrel documents in memory, record by record and field by field,
// for the tests, the sample document, the fuzz corpus and the benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devantrel::testing {

using Bytes = std::vector<uint8_t>;

void putBE16(Bytes& out, uint16_t value);
void putBE32(Bytes& out, uint32_t value);
void putText(Bytes& out, std::string_view text);

// The fields of an object header record, as stored.
struct ObjectSpec {
  int8_t version = 5;
  int16_t type = 0;
  int16_t x = 0, y = 0, w = 0, h = 0;
  int8_t bfont = 0, font = 0;
  std::array<int16_t, 8> links = {-1, -1, -1, -1, -1, -1, -1, -1};
  int16_t tabCount = 0;
  std::array<int16_t, 8> words{};  // offset 44: tab-stop differences or the type's own words
  int16_t delay = 10;
  int16_t cycle = 0;
  std::optional<int16_t> stringCount;  // the number of strings when not set
  uint32_t style = 0;
  int16_t bx = 0, by = 0, bw = 0, bh = 0;
  std::string btext;  // NUL-padded to 32 bytes; 32 bytes leave no NUL
  int16_t record = 0;
  int16_t defaultValue = 0;
  int16_t maxVal = 0;
  std::vector<int16_t> tabList;      // the differences stored after maxVal
  uint32_t pages = 1;                // stored from version 5 on
  std::vector<std::string> strings;  // each stored with a NUL after it
};

// Tab-stop differences for the given positions.
std::vector<int16_t> tabDifferences(const std::vector<int16_t>& positions);

// Sets the tab stops of `fields` the way the document compiler stores them:
// up to eight inline at offset 44, more as the list after maxVal.
void setTabStops(ObjectSpec& fields, const std::vector<int16_t>& positions);

// A reference string naming the record at 0-based `index`.
std::string referenceTo(int index);

// An inline reference, "@" five digits "@", to the record at `index`.
std::string inlineReferenceTo(int index);

Bytes objectRecord(const ObjectSpec& fields);
// A text block as stored after a header: the unused words, then the strings.
Bytes textBlock(const std::vector<std::string>& strings, std::optional<int16_t> stringCount = {});
Bytes textResourceRecord(std::string_view text);
// A record of the paint application: its own tag and some pixels.
Bytes imageRecord(uint16_t width, uint16_t height);

class DocumentBuilder {
 public:
  explicit DocumentBuilder(std::string name = "Sample", std::string creator = "Vqzr");

  // Appends a record and returns its 0-based index.
  int add(Bytes record);
  int addObject(const ObjectSpec& fields) { return add(objectRecord(fields)); }
  int addTextResource(std::string_view text) { return add(textResourceRecord(text)); }

  // Stores `start` in record i's list entry in place of its real start.
  void setRecordStart(int i, uint32_t start) { overrides_.push_back({i, start}); }
  // Stores `count` as the record count in place of the number of records.
  void setRecordCount(uint16_t count) { count_ = count; }

  // The whole database: header, record list, two bytes of padding, records.
  Bytes build() const;

 private:
  std::string name_;
  std::string creator_;
  std::vector<Bytes> records_;
  std::vector<std::pair<int, uint32_t>> overrides_;
  std::optional<uint16_t> count_;
};

// The sample document under examples/.
Bytes sampleDocument();

// The locked example under examples/: the sample's welcome window, then a
// PASSWORD object locked with kLockedSamplePassword (hashed by `hash`, the
// lock's hash of a typed line), then a short diary.
Bytes lockedSampleDocument(uint16_t (*hash)(std::string_view line));
inline const std::string kLockedSamplePassword = "heron";

}  // namespace devantrel::testing
