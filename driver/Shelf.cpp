#include "driver/Shelf.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "conversion/SaveNames.h"
#include "conversion/ShownNames.h"
#include "driver/CountedSink.h"
#include "driver/Roads.h"
#include "platform/OutputWatch.h"
#include "platform/Process.h"
#include "platform/System.h"

namespace devantrel {
namespace {

using Clock = std::chrono::steady_clock;

// The most threads a shelf starts, whatever -j asks: more only take memory
// and turns, even where reads wait on a slow network.
constexpr size_t kMostThreads = 256;

// Writes a reason line (its line end included) to standard error, the names
// in it with their control codes as '?' when that is a terminal.
void writeReason(Console& console, std::string_view line) {
  if (!console.errIsTerminal) {
    console.err->write(line);
    return;
  }
  line.remove_suffix(line.ends_with('\n') ? 1 : 0);
  console.err->write(terminalName(line) + '\n');
}

// What the command line gave: the folder, the documents at once, and where
// the documents start.
struct Grammar {
  std::string folder;
  std::optional<unsigned> jobs;
  size_t firstDocument = 0;
};

// A command line that gives no shelf: its console line and its reason.
struct GrammarError {
  std::string line;
  std::string reason;
};

// A whole number of 1 or more, in decimal digits alone; one too large for
// any machine is taken as the most there can be.
std::optional<unsigned> jobsOf(std::string_view text) {
  if (text.empty()) return {};
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return {};
    value = std::min<unsigned long long>(value * 10 + static_cast<unsigned>(c - '0'), 1u << 20);
  }
  if (value == 0) return {};
  return static_cast<unsigned>(value);
}

std::optional<GrammarError> parse(std::span<const std::string> args, Grammar& grammar) {
  const std::string kFolderOption = "--target-directory";
  bool folderGiven = false;
  size_t i = 1;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.empty() || arg[0] != '-') break;
    ++i;
    std::optional<std::string> folder, jobs;
    std::string option = arg;
    if (arg == "-t" || arg == kFolderOption) {
      if (i == args.size()) {
        return GrammarError{"Error: No folder given after " + arg + ".",
                            arg + ": the folder to write the folio sources into is missing"};
      }
      folder = args[i++];
    } else if (arg.starts_with(kFolderOption + "=")) {
      folder = arg.substr(kFolderOption.size() + 1);
      option = kFolderOption;
    } else if (arg == "-j" || arg == "--jobs") {
      if (i == args.size()) {
        return GrammarError{"Error: No number given after " + arg + ".",
                            arg + ": the number of documents converted at once is missing"};
      }
      jobs = args[i++];
    } else if (arg.starts_with("-j")) {
      jobs = arg.substr(2);
      option = "-j";
    } else if (arg.starts_with("--jobs=")) {
      jobs = arg.substr(7);
      option = "--jobs";
    } else {
      return GrammarError{"Error: Unknown option " + arg + ".",
                          arg + ": unknown option; the options are -t DIR, -j N and --"};
    }
    if (folder) {
      if (folderGiven) {
        return GrammarError{"Error: More than one folder given.",
                            option + " " + *folder + ": the folder is given once"};
      }
      if (folder->empty()) {
        return GrammarError{"Error: No folder given after " + option + ".",
                            option + ": the folder's name is empty"};
      }
      folderGiven = true;
      grammar.folder = *folder;
    }
    if (jobs) {
      grammar.jobs = jobsOf(*jobs);
      if (!grammar.jobs) {
        return GrammarError{"Error: Not a number of documents at once: " + *jobs + ".",
                            option + " " + *jobs + ": not a whole number of 1 or more"};
      }
    }
  }
  grammar.firstDocument = i;
  if (i == args.size()) {
    return GrammarError{"Error: No document given.", "no document given to convert"};
  }
  return {};
}

// The text of a console from its last line end on: the prompt it shows
// when it asks for a line. A conversion's other console lines are dropped.
class PromptTail final : public ByteSink {
 public:
  bool write(std::span<const char> bytes) override {
    std::string_view text(bytes.data(), bytes.size());
    if (size_t end = text.rfind('\n'); end != std::string_view::npos) {
      tail.clear();
      text.remove_prefix(end + 1);
    }
    tail.append(text.substr(0, kMost - std::min(kMost, tail.size())));
    return true;
  }
  static constexpr size_t kMost = 4096;
  std::string tail;
};

// The typed lines of a document converted beside others: there are none.
// A lock that asks makes the document one that needs a password.
class NoLines final : public LineInput {
 public:
  bool readLine(const TakePiece&) override {
    asked = true;
    return false;
  }
  bool asked = false;
};

// The typed lines of a locked document converted again at the end, from the
// run's own console: its first lock asks with the document's name, every
// later lock as a single run asks.
class AskedLines final : public LineInput {
 public:
  AskedLines(Console& console, std::string firstPrompt, const PromptTail& shown, size_t& put)
      : console_(console), firstPrompt_(std::move(firstPrompt)), shown_(shown), put_(put) {}
  bool readLine(const TakePiece& takePiece) override {
    std::string_view prompt = asks_++ == 0 ? std::string_view(firstPrompt_) : shown_.tail;
    console_.out.put(prompt);
    put_ += prompt.size();
    console_.out.flush();
    bool got = console_.in.readLine(takePiece);
    if (!got) ended = true;
    // The typed line end was not echoed.
    if (console_.in.isTerminal()) {
      console_.out.put('\n');
      ++put_;
    }
    return got;
  }
  bool isTerminal() const override { return console_.in.isTerminal(); }
  bool setEcho(bool on) override { return console_.in.setEcho(on); }
  bool ended = false;  // the console input ended at a prompt

 private:
  Console& console_;
  std::string firstPrompt_;
  const PromptTail& shown_;
  size_t& put_;  // the bytes put on the console's output
  int asks_ = 0;
};

// A document's outcome, in the page's words for a row's states.
enum class State : uint8_t { kWaiting, kConverted, kError, kFailed, kLocked, kWrongPassword };
constexpr size_t kStates = 6;

struct Document {
  std::string output;  // the output's name, the folder and all
  std::string line;    // its console line after its name, until shown
  std::string reason;  // its reason on standard error, until shown
  uint64_t bytes = 0;  // the size of the input read
  State state = State::kWaiting;
  bool done = false;
};

// Text put together in a fixed buffer, with no memory taken: the summary
// is also written by the signal watch's last step.
class FixedText {
 public:
  void put(std::string_view text) {
    size_t n = std::min(text.size(), sizeof text_ - length_);
    text.copy(text_ + length_, n);
    length_ += n;
  }
  void put(size_t number) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (n > 0 && length_ < sizeof text_) text_[length_++] = digits[--n];
  }
  std::string_view text() const { return {text_, length_}; }

 private:
  char text_[256];
  size_t length_ = 0;
};

// The summary in the page's words: "300 documents: 280 converted, 12
// errors, 8 need a password." Documents a signal left with no outcome are
// "cancelled", as the page's cancelled rows.
FixedText summaryOf(size_t total, const std::array<size_t, kStates>& counts, size_t cancelled) {
  FixedText text;
  text.put(total);
  text.put(total == 1 ? " document" : " documents");
  bool first = true;
  auto put = [&](size_t count, std::string_view one, std::string_view many) {
    if (count == 0) return;
    text.put(first ? ": " : ", ");
    first = false;
    text.put(count);
    text.put(" ");
    text.put(count == 1 ? one : many);
  };
  auto count = [&](State state) { return counts[static_cast<size_t>(state)]; };
  put(count(State::kConverted), "converted", "converted");
  put(count(State::kError) + count(State::kFailed), "error", "errors");
  put(count(State::kWrongPassword), "wrong password", "wrong passwords");
  put(count(State::kLocked), "needs a password", "need a password");
  put(cancelled, "cancelled", "cancelled");
  text.put(".\n");
  return text;
}

// A document's line put on standard output: where its last byte is in all
// that standard output was handed, the outcome it shows, and the outcome
// it takes the place of (kWaiting for none; kLocked where a locked
// document is told of again after its password was asked for).
struct ShownLine {
  size_t end = 0;  // modulo the range of size_t, as CountedSink counts
  State state = State::kWaiting;
  State replaced = State::kWaiting;
};

// What the signal watch's last step tells when a signal ends a shelf: the
// summary of the lines that reached standard output, the documents not
// shown cancelled, after the progress line is erased. The lines are
// published in order, each before its bytes are handed over.
struct SoFar {
  std::atomic<ByteSink*> out{nullptr};
  std::atomic<ByteSink*> progress{nullptr};
  std::atomic<size_t> progressShown{0};
  std::atomic<size_t> total{0};
  std::atomic<const CountedSink*> shown{nullptr};
  std::atomic<const ShownLine*> lines{nullptr};
  std::atomic<size_t> linesPut{0};
};
SoFar gSoFar;

void putSummarySoFar() noexcept {
  ByteSink* out = gSoFar.out.load();
  if (out == nullptr) return;
  if (ByteSink* progress = gSoFar.progress.load()) {
    static const char kBlank[] = "                                                                ";
    progress->writeFromHandler(std::string_view("\r"));
    for (size_t left = gSoFar.progressShown.load(); left > 0;) {
      size_t n = std::min(left, sizeof kBlank - 1);
      progress->writeFromHandler(std::string_view(kBlank, n));
      left -= n;
    }
    progress->writeFromHandler(std::string_view("\r"));
  }
  std::array<size_t, kStates> counts{};
  size_t shown = 0;
  if (const CountedSink* sink = gSoFar.shown.load()) {
    const ShownLine* lines = gSoFar.lines.load();
    const size_t written = sink->written();
    // The lines not written are the last ones, a buffer's worth from what
    // was written at most: the difference tells, however far the counts
    // have wrapped.
    auto isWritten = [&](const ShownLine& line) {
      return static_cast<std::make_signed_t<size_t>>(written - line.end) >= 0;
    };
    size_t put = gSoFar.linesPut.load();
    while (put > 0 && !isWritten(lines[put - 1])) --put;
    for (size_t i = 0; i < put; ++i) {
      if (lines[i].replaced != State::kWaiting) {
        --counts[static_cast<size_t>(lines[i].replaced)];
        --shown;
      }
      ++counts[static_cast<size_t>(lines[i].state)];
      ++shown;
    }
  }
  size_t total = gSoFar.total.load();
  FixedText text = summaryOf(total, counts, total - std::min(total, shown));
  out->writeFromHandler(text.text());
}

std::string sizeInWords(uint64_t bytes) {
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, bytes == 1 ? "1 byte" : "%llu bytes",
                  static_cast<unsigned long long>(bytes));
  } else if (bytes < (1u << 20)) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else if (bytes < (1u << 30)) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1 << 30));
  }
  return text;
}

// The one progress line on a terminal's standard error: documents done of
// all, bytes read, time left; drawn over itself and erased at the end.
class ProgressLine {
 public:
  explicit ProgressLine(ByteSink* sink) : sink_(sink), start_(Clock::now()) {}
  void draw(size_t done, size_t total, uint64_t bytes) {
    if (sink_ == nullptr) return;
    Clock::time_point now = Clock::now();
    if (shown_ != 0 && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    std::string text = std::to_string(done) + " of " + std::to_string(total) + " documents, " +
                       sizeInWords(bytes) + " read";
    if (done > 0 && done < total) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count();
      auto left = static_cast<long long>(elapsed) * static_cast<long long>(total - done) /
                  static_cast<long long>(done);
      text += ", " + std::to_string(left / 1000) + " s left";
    }
    size_t length = text.size();
    if (length < shown_) text.append(shown_ - length, ' ');
    gSoFar.progressShown.store(std::max(length, shown_));
    text.insert(text.begin(), '\r');
    text.push_back('\r');
    sink_->write(std::string_view(text));
    shown_ = length;
  }
  bool active() const { return sink_ != nullptr; }
  ByteSink* sink() const { return sink_; }
  // Erases the line for good.
  void finish() {
    erase();
    sink_ = nullptr;
  }
  void erase() {
    if (sink_ == nullptr || shown_ == 0) return;
    std::string blank(shown_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    sink_->write(std::string_view(blank));
    shown_ = 0;
  }

 private:
  ByteSink* sink_;
  Clock::time_point start_, drawn_;
  size_t shown_ = 0;
};

class Shelf {
 public:
  Shelf(std::span<const std::string> args, const Grammar& grammar, Console& console,
        const RunOptions& options)
      : console_(console),
        options_(options),
        given_(args.subspan(grammar.firstDocument)),
        documents_(given_.size()),
        lines_(std::make_unique<ShownLine[]>(2 * given_.size())),
        progress_(options.progress) {
    unsigned jobs = grammar.jobs.value_or(usableProcessors());
    jobs_ = std::max<size_t>(1, std::min<size_t>({jobs, given_.size(), kMostThreads}));
    // Documents converted beside others leave the processors to them.
    if (jobs_ > 1) options_.writerThread = RunOptions::WriterThread::kNever;
    nameOutputs(grammar.folder);
  }

  int run() {
    // A signal that ends the run tells the summary of what was shown.
    gSoFar.total.store(documents_.size());
    gSoFar.progress.store(progress_.sink());
    gSoFar.out.store(options_.signalSummary);
    if (options_.signalSummary != nullptr) setLastStep(putSummarySoFar);
    // The watch is on before any thread starts, and the banner shown: a
    // signal while the inputs are looked up, before any output is made,
    // still shows the summary.
    startSignalWatch();
    flushLines(false);
    if (CountedSink* sink = options_.shownOutput) {
      // Every byte before the lines is handed over: a line's end is known
      // by what is put after.
      put_ = sink->handed();
      gSoFar.lines.store(lines_.get());
      sink->writeByLine(true);
      gSoFar.shown.store(sink);
    }
    startWorkers();
    identifyInputs();
    for (size_t i = 0; i < documents_.size(); ++i) {
      if (workers_.empty()) {
        // What was shown so far stays shown, whatever this one meets: a
        // FIFO named as its output holds it until a reader comes.
        flushLines();
        convertInto(i, documents_[i]);
      } else {
        waitFor(i);
      }
      show(i, documents_[i], console_.in.isTerminal());
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    progress_.finish();
    gSoFar.progress.store(nullptr);
    if (console_.in.isTerminal()) askForPasswords();
    flushLines(false);
    setLastStep(nullptr);
    gSoFar.out.store(nullptr);
    gSoFar.shown.store(nullptr);
    if (options_.shownOutput != nullptr) options_.shownOutput->writeByLine(false);
    console_.out.put(summaryOf(documents_.size(), counts_, 0).text());
    console_.out.flush();
    return counts_[static_cast<size_t>(State::kConverted)] == documents_.size() ? kExitSuccess
                                                                                : kExitFailure;
  }

 private:
  // Every output's name, in argument order, before any conversion: the
  // name as given with its folder part dropped, made a name to save under
  // and unique within the run.
  void nameOutputs(const std::string& folder) {
    std::string prefix = folder;
    if (folderSeparators().find(prefix.back()) == std::string_view::npos) {
      prefix += folderSeparator();
    }
    const NameUnits units = namesCountUtf16Units() ? NameUnits::kUtf16Units : NameUnits::kUtf8Bytes;
    UniqueNames names;
    for (size_t i = 0; i < given_.size(); ++i) {
      const std::string& given = given_[i];
      std::string_view name = lastPathPart(given, devicesHaveNames());
      documents_[i].output = prefix + names.take(saveName(name, units));
    }
  }

  // Every input, which no output may be, known before any output is made:
  // looked up by every thread of the run at once, each taking the next
  // document, as a lookup is the file system's and waits on it.
  void identifyInputs() {
    const size_t total = given_.size();
    for (size_t i = nextInput_.fetch_add(1); i < total; i = nextInput_.fetch_add(1)) {
      const std::string& given = given_[i];
      std::optional<FileId> ids[2];
      // A device's name is never opened: it is no input of the run.
      if (!devicesHaveNames() || !isWindowsDeviceName(lastPathPart(given, true))) {
        ids[0] = fileIdOf(given);
        SystemError error;
        std::optional<std::string> found = findInputFile(commandLineInput(given), given, error);
        if (found && *found != given) ids[1] = fileIdOf(*found);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      for (const std::optional<FileId>& id : ids) {
        if (id) inputs_.insert(*id);
      }
      if (++inputsKnown_ == total) inputsKnownNow_.notify_all();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    inputsKnownNow_.wait(lock, [&] { return inputsKnown_ == total; });
  }

  void startWorkers() {
    if (jobs_ < 2) return;
    for (size_t j = 0; j < jobs_; ++j) {
      try {
        workers_.push_back(startWriterThread([this] { work(); }));
      } catch (...) {
        // Fewer threads, or none: the main thread converts what is left.
        break;
      }
    }
  }

  void work() {
    identifyInputs();
    for (size_t i = next_.fetch_add(1); i < documents_.size(); i = next_.fetch_add(1)) {
      // The main thread looks at a document only once it is done.
      convertInto(i, documents_[i]);
      std::lock_guard<std::mutex> lock(mutex_);
      documents_[i].done = true;
      if (i == awaited_) ended_.notify_one();
    }
  }

  // Waits until document `i` is done. The main thread is woken once a
  // batch of documents, when the one a turn of threads ahead of `i` is
  // done, not once a document: each waking takes a processor from a
  // converting thread. No line waits more than kLineDelay for it.
  void waitFor(size_t i) {
    static constexpr auto kLineDelay = std::chrono::milliseconds(50);
    std::unique_lock<std::mutex> lock(mutex_);
    if (documents_[i].done) return;
    lock.unlock();
    flushLines();
    lock.lock();
    const size_t ahead = std::min(i + workers_.size(), documents_.size() - 1);
    while (!documents_[i].done) {
      // Once the one ahead is done, `i` itself wakes the main thread.
      awaited_ = documents_[ahead].done ? i : ahead;
      ended_.wait_for(lock, kLineDelay);
      if (!progress_.active()) continue;
      lock.unlock();
      progress_.draw(shown_, documents_.size(), bytesShown_);
      lock.lock();
    }
    awaited_ = kNone;
  }

  // Converts document `i`, its console lines collected and dropped; a lock
  // is not asked.
  void convertInto(size_t i, Document& document) {
    PromptTail shown;
    TextOutput out(shown, 4096);
    NoLines none;
    Console console{out, none};
    Names names{given_[i], commandLineInput(given_[i]), document.output};
    Ending ending = convertFiles(names, console, options_, &inputs_);
    settle(i, document, ending, none.asked);
  }

  void settle(size_t i, Document& document, const Ending& ending, bool locked) {
    document.bytes = ending.bytes;
    document.reason.clear();
    switch (ending.kind) {
      case Ending::Kind::kConverted:
        document.state = State::kConverted;
        document.line = std::to_string(ending.records) +
                        (ending.records == 1 ? " record -> " : " records -> ") + document.output;
        return;
      case Ending::Kind::kWrongPassword:
        document.state = locked ? State::kLocked : State::kWrongPassword;
        document.line = locked ? "needs a password" : "wrong password";
        document.reason = "devantrel: " + given_[i] + ": " + document.line + "\n";
        return;
      case Ending::Kind::kUnreadable:
      case Ending::Kind::kNotVantrel: document.state = State::kError; break;
      default: document.state = State::kFailed; break;
    }
    document.line = errorLine(ending);
    document.reason = "devantrel: " + ending.name + ": " + ending.reason + "\n";
  }

  // Shows document `i`'s line, and its reason after it.
  // A locked document's reason waits where `deferLocked`: it is asked for
  // at the end.
  // `replaced`: the outcome shown before, where it is told of again.
  void show(size_t i, Document& document, bool deferLocked, State replaced = State::kWaiting) {
    const bool terminal = console_.outIsTerminal;
    const std::string name = terminal ? terminalName(given_[i]) : given_[i];
    const std::string line = terminal ? terminalName(document.line) : document.line;
    put_ += name.size() + 2 + line.size() + 1;
    // Published before any of its bytes can be handed over.
    lines_[lineCount_] = {put_, document.state, replaced};
    gSoFar.linesPut.store(++lineCount_);
    console_.out.put(name);
    console_.out.put(": ");
    console_.out.put(line);
    console_.out.put('\n');
    pending_ = true;
    ++shown_;
    bytesShown_ += document.bytes;
    ++counts_[static_cast<size_t>(document.state)];
    if (!document.reason.empty() && !(document.state == State::kLocked && deferLocked) &&
        console_.err != nullptr) {
      flushLines(false);
      writeReason(console_, document.reason);
    }
    std::string().swap(document.line);
    std::string().swap(document.reason);
    if (Clock::now() - flushed_ > std::chrono::milliseconds(100)) flushLines();
  }

  // Shows the lines put so far, the progress line erased first; draws it
  // again after, unless a reason is to come first.
  void flushLines(bool redraw = true) {
    if (pending_) {
      progress_.erase();
      console_.out.flush();
      pending_ = false;
      flushed_ = Clock::now();
    }
    if (redraw) progress_.draw(shown_, documents_.size(), bytesShown_);
  }

  // Each locked document in turn: asked for on the terminal, converted
  // again from its start, and told of on a second line.
  void askForPasswords() {
    bool ended = false;
    for (size_t i = 0; i < documents_.size(); ++i) {
      Document& document = documents_[i];
      if (document.state != State::kLocked) continue;
      Ending ending;
      bool stillLocked = ended;
      if (!ended) {
        PromptTail shown;
        TextOutput out(shown, 4096);
        const std::string name =
            console_.outIsTerminal ? terminalName(given_[i]) : std::string(given_[i]);
        AskedLines lines(console_, "Enter Password to unlock " + name + ": ", shown, put_);
        Console console{out, lines};
        Names names{given_[i], commandLineInput(given_[i]), document.output};
        ending = convertFiles(names, console, options_, &inputs_);
        ended = lines.ended;
        stillLocked = ended;
      }
      --counts_[static_cast<size_t>(State::kLocked)];
      if (stillLocked) ending.kind = Ending::Kind::kWrongPassword;
      settle(i, document, ending, stillLocked);
      show(i, document, false, State::kLocked);
    }
  }

  Console& console_;
  RunOptions options_;
  std::span<const std::string> given_;
  std::vector<Document> documents_;
  // Each line shown, for the summary so far: one a document, and one more
  // for each locked document told of again.
  std::unique_ptr<ShownLine[]> lines_;
  size_t lineCount_ = 0;
  size_t put_ = 0;  // the bytes put on standard output, modulo size_t's range
  FileIdSet inputs_;
  size_t jobs_ = 1;
  std::vector<std::thread> workers_;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable ended_;
  std::atomic<size_t> nextInput_{0};
  size_t inputsKnown_ = 0;  // the documents whose inputs are in inputs_
  std::condition_variable inputsKnownNow_;
  static constexpr size_t kNone = ~size_t{0};
  size_t awaited_ = kNone;  // the document whose end wakes the main thread
  std::array<size_t, kStates> counts_{};
  size_t shown_ = 0;
  uint64_t bytesShown_ = 0;
  bool pending_ = true;  // the banner, first
  Clock::time_point flushed_ = Clock::now();
  ProgressLine progress_;
};

}  // namespace

bool isShelf(std::span<const std::string> args) {
  if (args.size() < 2) return false;
  const std::string& first = args[1];
  return first == "-t" || first == "--target-directory" || first.starts_with("--target-directory=");
}

int runShelf(std::span<const std::string> args, Console& console, const RunOptions& options) {
  console.out.put(kBanner);
  Grammar grammar;
  std::optional<GrammarError> error = parse(args, grammar);
  // A folder that is not there fails the run once, before any document,
  // rather than every document on a line of its own; one that cannot be
  // written into fails each, as a single run would.
  SystemError lookup;
  if (!error && !isFolder(grammar.folder, lookup)) {
    error = GrammarError{"Error: Can't find folder " + grammar.folder + ".",
                         grammar.folder + ": " + (lookup ? describe(lookup) : "not a folder")};
  }
  if (error) {
    console.out.put(console.outIsTerminal ? terminalName(error->line) : error->line);
    console.out.put('\n');
    console.out.flush();
    if (console.err != nullptr) writeReason(console, "devantrel: " + error->reason + "\n");
    return kExitFailure;
  }
  return Shelf(args, grammar, console, options).run();
}

}  // namespace devantrel
