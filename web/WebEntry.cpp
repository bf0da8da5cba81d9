// The web page's entry into the conversion: one run over a document that the
// page reads for it, answered with the password lines typed so far; and the
// names the sources of its rows are saved under. The folio source and the
// console text go to the page as they are written. The page's
// side of each call below is web/page/convert.js, which sets Module.run for
// the length of a run, and Module.naming for the length of a naming.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "conversion/Conversion.h"
#include "conversion/SaveNames.h"

namespace {

// The reason of the last run's ending, as the command line words it after
// "devantrel: NAME: "; empty when the run told none.
std::string gReason;

// Copies the document's bytes at `offset` to `buffer`; how many, or -1 when
// the document could not be read.
EM_JS(double, pageRead, (double offset, uint8_t* buffer, size_t size),
      { return Module.run.read(offset, HEAPU8.subarray(buffer, buffer + size)); });
// Takes written bytes: the console's when `toConsole`, else the source's. The
// page copies them out before it returns: the view is the module's memory.
EM_JS(void, pageWrite, (int toConsole, const char* bytes, size_t size),
      { Module.run.write(toConsole, HEAPU8.subarray(bytes, bytes + size)); });
// The length of typed line `index`, or -1 when there is none (yet).
EM_JS(int, pageAnswerSize, (int index), { return Module.run.answerSize(index); });
EM_JS(void, pageAnswer, (int index, char* line, size_t size),
      { Module.run.answer(index, HEAPU8.subarray(line, line + size)); });
EM_JS(void, pageProgress, (int done, int count), { Module.run.progress(done, count); });

class PageSource final : public devantrel::ByteSource {
 public:
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override {
    double copied = pageRead(static_cast<double>(offset), buffer.data(), buffer.size());
    if (copied < 0) return std::nullopt;
    return static_cast<size_t>(copied);
  }
};

class PageSink final : public devantrel::ByteSink {
 public:
  explicit PageSink(bool toConsole) : toConsole_(toConsole) {}
  bool write(std::span<const char> bytes) override {
    pageWrite(toConsole_ ? 1 : 0, bytes.data(), bytes.size());
    return true;
  }

 private:
  bool toConsole_;
};

// The typed lines, asked of the page one at a time; the input ends where
// the page has no more.
class PageAnswers final : public devantrel::LineInput {
 public:
  bool readLine(const TakePiece& takePiece) override {
    int size = pageAnswerSize(next_);
    if (size < 0) {
      ranOut_ = true;
      return false;
    }
    std::string line(static_cast<size_t>(size), '\0');
    pageAnswer(next_++, line.data(), line.size());
    takePiece(line);
    // The answer is a password: nothing of it stays in the module's memory,
    // which later documents reuse.
    for (volatile char& c : line) c = 0;
    return true;
  }

  // Whether a prompt found no line left to read.
  bool ranOut() const { return ranOut_; }

 private:
  int next_ = 0;
  bool ranOut_ = false;
};

// How a run ended, as the page is told it (web/page/convert.js names them).
enum class PageOutcome : int {
  kConverted = 0,
  kNotVantrel = 1,
  kUnreadable = 2,
  kWrongPassword = 3,
  kNoAnswer = 4,  // a password prompt the page had no answer for yet
  kUnwritable = 5,
};

PageOutcome pageOutcome(devantrel::Outcome outcome, const PageAnswers& answers) {
  using devantrel::Outcome;
  switch (outcome) {
    case Outcome::kConverted: return PageOutcome::kConverted;
    case Outcome::kNotVantrel: return PageOutcome::kNotVantrel;
    case Outcome::kUnreadable: return PageOutcome::kUnreadable;
    case Outcome::kWrongPassword:
      return answers.ranOut() ? PageOutcome::kNoAnswer : PageOutcome::kWrongPassword;
    // A whole conversion never ends at the header; were it to, the page
    // would have no source to keep.
    case Outcome::kAccepted:
    case Outcome::kUnwritable: return PageOutcome::kUnwritable;
  }
  return PageOutcome::kUnwritable;
}

}  // namespace

// Converts the document of the page's current run; returns how it ended, a
// PageOutcome.
extern "C" EMSCRIPTEN_KEEPALIVE int devantrel_convert() {
  using namespace devantrel;
  PageSource source;
  PageSink sourceSink(false), consoleSink(true);
  TextOutput consoleOut(consoleSink, 4096);
  PageAnswers answers;
  Console console{consoleOut, answers};
  Finding found;
  Outcome outcome = convertDocument(source, console, sourceSink, pageProgress, &found);
  consoleOut.flush();
  gReason = reasonFor(found);
  return static_cast<int>(pageOutcome(outcome, answers));
}

// Why the last run ended as it did, in UTF-8: what a document that is not
// Vantrel's was found to be; empty for every other ending. Valid until the
// next run.
extern "C" EMSCRIPTEN_KEEPALIVE const char* devantrel_reason() { return gReason.c_str(); }

namespace {

// The names to save under, each given as UTF-8 by the page's Module.naming:
// names[index] and the suffix; and take(bytes), which takes a name's key
// unless a name taken before has it: its key is the browser's own (its NFC in
// lower case, as nameKey gives it).
EM_JS(int, pageSuffixSize, (), { return Module.naming.suffix.length; });
EM_JS(void, pageSuffix, (char* suffix), { HEAPU8.set(Module.naming.suffix, suffix); });
EM_JS(int, pageNameSize, (int index), { return Module.naming.names[index].length; });
EM_JS(void, pageName, (int index, char* name), { HEAPU8.set(Module.naming.names[index], name); });
EM_JS(int, pageTake, (const char* name, size_t size),
      { return Module.naming.take(HEAPU8.subarray(name, name + size)); });
EM_JS(void, pageSaveName, (const char* name, size_t size),
      { Module.naming.saved.push(HEAPU8.slice(name, name + size)); });

}  // namespace

// The names the sources of the page's `count` rows are saved under, with
// the page's suffix, every row in list order, as the command line's shelf
// mode names its outputs (conversion/SaveNames.h), but for the key: the
// browser's.
extern "C" EMSCRIPTEN_KEEPALIVE void devantrel_save_names(int count) {
  std::string suffix(static_cast<size_t>(pageSuffixSize()), '\0');
  pageSuffix(suffix.data());
  for (int i = 0; i < count; ++i) {
    std::string name(static_cast<size_t>(pageNameSize(i)), '\0');
    pageName(i, name.data());
    unsigned n = 1;
    std::string saved = devantrel::firstNameTaken(
        devantrel::saveName(name, devantrel::NameUnits::kUtf8Bytes, suffix), n,
        [](const std::string& candidate) {
          return pageTake(candidate.data(), candidate.size()) != 0;
        });
    pageSaveName(saved.data(), saved.size());
  }
}
