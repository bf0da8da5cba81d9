// The portable half of the output's life: its states and their order
// (platform/OutputFile.h), over the system's steps (platform/OutputSteps.h).
#include "platform/OutputFile.h"

#include "container/ByteReader.h"
#include "container/Container.h"
#include "platform/NativeIo.h"
#include "platform/OutputSteps.h"
#include "platform/OutputWatch.h"

namespace devantrel {
namespace {

// An open file read as a ByteSource through its handle, which it borrows.
class HandleSource final : public ByteSource {
 public:
  explicit HandleSource(NativeHandle handle) : handle_(handle) {}
  std::optional<size_t> readAt(uint64_t offset, std::span<uint8_t> buffer) override {
    return devantrel::readAt(handle_, offset, buffer);
  }

 private:
  NativeHandle handle_;
};

// Whether the open file is a Vantrel document, as a conversion takes one:
// its header names the creator 'Vqzr'. A file that cannot be read is taken
// for none.
bool isVantrelDocument(NativeHandle handle) {
  HandleSource source(handle);
  ByteReader in(source, kRecordListOffset);
  const ContainerHeader header = readContainerHeader(in);
  return !in.failed() && header.creator == kVantrelCreator;
}

// The copy-in, in its order (platform/OutputSteps.h); the output let go
// whatever became of it, a close that fails failing it.
bool copyIn(OutputFile::Native& native) {
  const bool taken = takeOutputForCopyIn(native);
  Step cloned = taken ? cloneIntoOutput(native) : Step::kFailed;
  const bool copied =
      cloned == Step::kDone ||
      (cloned == Step::kCopyIn && makeRoomInOutput(native) && copyBytesIntoOutput(native));
  const SystemError error = lastSystemError();
  if (!releaseOutput(native)) return false;
  setSystemError(error);
  return copied;
}

// The one commit of a new file: its road's step, with copy-in as the one
// fallback; the new file is gone at the end, whatever became of it.
bool commitNewFile(OutputFile::Native& native) {
  Step step = Step::kCopyIn;
  switch (commitOf(native)) {
    case Commit::kRename: step = renameOver(native); break;
    case Commit::kLinkAsOutput: step = linkAsOutput(native); break;
    case Commit::kCopyIn: break;
  }
  const bool committed = step == Step::kDone || (step == Step::kCopyIn && copyIn(native));
  const SystemError error = lastSystemError();
  dropNewFile(native, committed);
  setSystemError(error);
  return committed;
}

}  // namespace

OutputFile::Opening OutputFile::open(const std::string& name, const InputFile& input,
                                     std::span<const std::optional<FileId>> inputs) {
  watchOutput(*this);
  const RoadsForcedByTests forced = roadsForcedByTests();
  const FoundOutput found = findOutput(*native_, name, input, inputs, forced);
  switch (found.kind) {
    case FoundOutput::Kind::kRefused: error_ = found.error; return Opening::kRefused;
    case FoundOutput::Kind::kOverTheInput: return Opening::kOverTheInput;
    case FoundOutput::Kind::kOwnDescriptor:
      sink_.handle = found.handle;
      state_ = State::kWritingOwnDescriptor;
      return Opening::kOpened;
    case FoundOutput::Kind::kInPlace:
      sink_.handle = found.handle;
      state_ = State::kWritingInPlace;
      return Opening::kOpened;
    case FoundOutput::Kind::kRegular:
      // A document is never replaced by its folio source, nor by another's.
      if (found.readable && isVantrelDocument(found.handle)) return Opening::kVantrelDocument;
      break;
    case FoundOutput::Kind::kMissing: break;
  }
  return openNewFile(input, forced);
}

OutputFile::Opening OutputFile::openNewFile(const InputFile& input,
                                            const RoadsForcedByTests& forced) {
  // The road is chosen again when its new file cannot be made where it
  // said: the folder refuses it (an existing output then goes through the
  // temporary folder), or the file system makes no unnamed file (a named
  // one then).
  OutputFacts facts = outputFacts(*native_, input);
  error_ = permissionDenied();
  for (;;) {
    const std::optional<Road> road = chooseRoad(facts, forced);
    if (!road) return Opening::kRefused;
    const Made made = makeNewFile(*native_, *road, facts);
    if (made == Made::kMade) break;
    error_ = lastSystemError();
    const bool beside = road->place == NewFilePlace::kBesideTheOutput;
    if (beside && made == Made::kFolderRefused && facts.folderTakesNewFiles) {
      facts.folderTakesNewFiles = false;
    } else if (beside && !road->named && facts.unnamedFiles) {
      facts.unnamedFiles = false;
    } else {
      return Opening::kRefused;
    }
  }
  error_ = {};
  sink_.handle = newFileHandle(*native_);
  state_ = State::kWritingNewFile;
  return Opening::kOpened;
}

bool OutputFile::commit() {
  if (state_ == State::kWritingNewFile) waitForOtherCopyIns(*native_, waitNotice_);
  return settleOutput(*this, [](OutputFile& output) { return output.commitNow(); });
}

void OutputFile::discard() {
  settleOutput(*this, [](OutputFile& output) {
    output.discardNow(false);
    return true;
  });
}

void discardWatched(OutputFile& output) noexcept { output.discardNow(true); }

bool OutputFile::commitNow() {
  bool committed = false;
  switch (state_.load()) {
    case State::kWritingNewFile: committed = commitNewFile(*native_); break;
    case State::kWritingInPlace: committed = closeInPlace(*native_); break;
    // The descriptor stays open as it was, so there is nothing to do that could fail.
    case State::kWritingOwnDescriptor: committed = true; break;
    case State::kClosed:
    case State::kCommitted:
    // Returns before state_ and error_ are set: a second commit() gives false but leaves
    // kCommitted standing.
    case State::kDiscarded: return false;
  }
  // Read at once, before another failing system call can replace the error.
  if (!committed) error_ = lastSystemError();
  state_ = committed ? State::kCommitted : State::kDiscarded;
  return committed;
}

void OutputFile::discardNow(bool ending) noexcept {
  State was = state_.load();
  if (was == State::kCommitted || was == State::kDiscarded) return;
  state_ = State::kDiscarded;
  discardFiles(*native_, ending);
}

}  // namespace devantrel
