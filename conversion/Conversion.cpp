#include "conversion/Conversion.h"

#include <array>
#include <string>

#include "lock/Password.h"
#include "objects/ParameterLines.h"
#include "objects/TextBlock.h"
#include "objects/Vocabulary.h"

namespace devantrel {

Outcome Conversion::readHeader() {
  name_ = readDatabaseName(in_);
  container_ = readContainerHeader(in_);
  if (in_.failed()) return Outcome::kUnreadable;
  if (container_.creator != kVantrelCreator) {
    // Read again from the start: what the file is, for the reason.
    std::array<uint8_t, kDatabaseHeaderSize> head;
    in_.seek(0);
    size_t got = in_.readBlock(head);
    if (in_.failed()) return Outcome::kUnreadable;
    found_ = findWhatItIs(std::span<const uint8_t>(head.data(), got));
    return Outcome::kNotVantrel;
  }
  recordStarts_ = readRecordList(in_, container_.recordCount);
  return in_.failed() ? Outcome::kUnreadable : Outcome::kAccepted;
}

Outcome Conversion::convertRecords(TextOutput& output, const Progress& progress) {
  output.put("#\n# Vantrel folio source file for '");
  output.put(name_.text());
  output.put("'\n# This file generated using Devantrel.\n#\n\n");
  console_.out.put("Found database '");
  console_.putDocumentText(name_.text());
  console_.out.put("', ");
  console_.out.putDecimal(container_.recordCount);
  console_.out.put(" records\n");

  const int count = static_cast<int>(recordStarts_.size());
  for (int i = 0; i < count; ++i) {
    if (!convertRecord(output, i, recordStarts_[i])) return Outcome::kWrongPassword;
    if (in_.failed()) return Outcome::kUnreadable;
    if (progress) progress(i + 1, count);
  }
  return Outcome::kConverted;
}

namespace {

// The room a piece of a console line takes: its length, or its whole block.
constexpr size_t roomOf(std::string_view text) { return text.size(); }
template <size_t N>
constexpr size_t roomOf(const Padded<N>&) {
  return N;
}

}  // namespace

// The progress line of every record: its 0-based number and what was found,
// in pieces. Inline, so that the copies of the pieces known where it is
// called are of a fixed size, with no call: one line of it for every record.
template <class... Pieces>
[[gnu::always_inline]] inline void Conversion::putProgress(int index, const Pieces&... found) {
  LineWriter line(console_.out, 3 + kNumberRoom + (roomOf(found) + ... + 0) + 1);
  line.put("   ");
  line.putDecimal(index);
  (line.put(found), ...);
  line.put('\n');
}

bool Conversion::convertRecord(TextOutput& output, int index, uint32_t start) {
  seekToRecord(in_, start);
  uint32_t tag = in_.readBE32();
  if (tag == kObjectHeaderTag) {
    const ObjectType* type = decodeObjectHeader(in_, header_);
    if (type == nullptr) {
      putProgress(index, ". Found unknown object type ", std::to_string(header_.type));
      writeObjectLine(index, header_, type, output);
      return true;
    }
    putProgress(index, ". Found object type ", typeKeyword(*type));
    writeObjectLine(index, header_, type, output);
    // A header that could not be read whole is not asked a password for.
    if (in_.failed()) return true;
    if (header_.type == kPasswordType) {
      // What the output was handed before the prompt is in its file while
      // the prompt waits, whichever thread writes it.
      output.drainSink();
      if (!checkPassword(header_.record, console_)) return false;
    }
    writeParameterLines(header_, *type, output);
    writeTextBlock(in_, output, header_.stringCount, stringKeyword(type->params));
  } else if (tag == kTextResourceTag) {
    putProgress(index, ". Found TRES text resource");
    writeTextResource(in_, output, index);
  } else {
    putProgress(index, static_cast<int32_t>(tag) >= kLowestImageTag
                           ? ". Skipping Ombrisk image record"
                           : ". Found unknown object");
  }
  return true;
}

Outcome convertDocument(ByteSource& source, Console& console, ByteSink& folio,
                        const Progress& progress, Finding* found) {
  Conversion conversion(source, console);
  Outcome outcome = conversion.readHeader();
  if (outcome == Outcome::kNotVantrel) {
    console.out.put(kNotVantrelLine);
    if (found != nullptr) *found = conversion.found();
  }
  if (outcome != Outcome::kAccepted) return outcome;
  TextOutput output(folio);
  outcome = conversion.convertRecords(output, progress);
  if (!output.flush() && outcome == Outcome::kConverted) outcome = Outcome::kUnwritable;
  return outcome;
}

}  // namespace devantrel
