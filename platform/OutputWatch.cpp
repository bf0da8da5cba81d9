// The portable half of the signal watch (platform/OutputWatch.h): the list
// of live outputs and the order of the ending, over each platform's
// primitives.
#include "platform/OutputWatch.h"

#include <atomic>
#include <mutex>

#include "platform/Files.h"
#include "platform/OutputFile.h"

namespace devantrel {

// The outputs on the watch, linked through themselves, so that putting one
// on takes no memory and the handler walks them with none. Changed only by
// a step under way, under the lock; read by the handler only once no step
// is under way and none can start.
struct OutputWatchList {
  static void add(OutputFile& output) {
    std::lock_guard<std::mutex> locked(lock);
    if (output.onWatch_) return;
    output.watchPrev_ = nullptr;
    output.watchNext_ = first;
    if (first != nullptr) first->watchPrev_ = &output;
    first = &output;
    output.onWatch_ = true;
  }
  static void remove(OutputFile& output) {
    std::lock_guard<std::mutex> locked(lock);
    if (!output.onWatch_) return;
    if (output.watchPrev_ != nullptr) output.watchPrev_->watchNext_ = output.watchNext_;
    if (output.watchNext_ != nullptr) output.watchNext_->watchPrev_ = output.watchPrev_;
    if (first == &output) first = output.watchNext_;
    output.watchPrev_ = output.watchNext_ = nullptr;
    output.onWatch_ = false;
  }
  // With no step under way: discards every output on the watch.
  static void discardAll() noexcept {
    for (OutputFile* output = first; output != nullptr; output = output->watchNext_) {
      discardWatched(*output);
    }
    first = nullptr;
  }

  static inline std::mutex lock;
  static inline OutputFile* first = nullptr;
};

namespace {

// Steps under way on every thread, and whether the ending has begun: the
// ending sets the flag and then waits for the count to reach its own; a
// step counts itself and then looks at the flag. Both sequentially
// consistent, so that either the ending sees the step or the step sees the
// ending.
std::atomic<int> gUnderWay{0};
std::atomic<bool> gEnding{false};
std::atomic<LastStep> gLastStep{nullptr};
// This thread's steps under way, nested.
thread_local int tDepth = 0;

}  // namespace

OutputStepUnderWay::OutputStepUnderWay() {
  if (tDepth++ > 0) return;
  holdHandlerOff();
  gUnderWay.fetch_add(1);
  if (gEnding.load()) {
    gUnderWay.fetch_sub(1);
    waitForTheEnd();
  }
}

OutputStepUnderWay::~OutputStepUnderWay() {
  if (--tDepth > 0) return;
  gUnderWay.fetch_sub(1);
  letHandlerIn();
}

void setLastStep(LastStep step) { gLastStep.store(step); }

void watchOutput(OutputFile& output) {
  OutputStepUnderWay step;
  OutputWatchList::add(output);
}

bool settleOutput(OutputFile& output, bool (*step)(OutputFile&)) {
  OutputStepUnderWay underWay;
  OutputWatchList::remove(output);
  return step(output);
}

bool beginEndingOutputs() noexcept {
  if (gEnding.exchange(true)) return false;
  // A fault or an abort may come on a thread in the middle of a step: that
  // step is its own, and is not waited for.
  const int own = tDepth > 0 ? 1 : 0;
  while (gUnderWay.load() > own) pauseBriefly();
  return true;
}

void finishEndingOutputs() noexcept {
  OutputWatchList::discardAll();
  if (LastStep step = gLastStep.load()) step();
}

bool endOutputsForSignal() noexcept {
  if (!beginEndingOutputs()) return false;
  finishEndingOutputs();
  return true;
}

}  // namespace devantrel
