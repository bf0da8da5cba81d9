// The portable half of the output's life: its states and their order
// (platform/Files.h), over the system's steps (platform/OutputSteps.h).
#include "platform/OutputSteps.h"
#include "platform/OutputWatch.h"

namespace devantrel {

bool OutputFile::commit() {
  if (state_ == State::kWritingNewFile) waitForOtherCopyIns(*native_);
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
    case State::kWritingOwnDescriptor: committed = true; break;
    case State::kClosed:
    case State::kCommitted:
    case State::kDiscarded: return false;
  }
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
