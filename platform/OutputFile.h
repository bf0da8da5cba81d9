// The output's life from its name to a complete file or nothing changed.
// Its policy is portable (platform/OutputFile.cpp); each platform gives the
// system's steps in a file of the same name, platform/<platform>/OutputFile.cpp
// (platform/OutputSteps.h).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/Files.h"

namespace devantrel {

struct RoadsForcedByTests;

// The output of a run, from its name to a complete file under it or to
// nothing changed. Its life:
//
//              open()                          commit()
//   kClosed ----------> kWritingNewFile ----------------> kCommitted
//      |                  |      (renamed over the output,
//      |                  |       or copied into it)
//      |                  +--- discard(), a failed commit, an ending
//      |                       signal, the destructor ---> kDiscarded
//      +-- open() --> kWritingInPlace        (a device, a FIFO)
//      |                  commit(): closed -> kCommitted, discard() -> kDiscarded
//      +-- open() --> kWritingOwnDescriptor  (a descriptor of the process)
//      |                  commit(), discard(): left open, as it was
//      +-- open() refused (kRefused, kOverTheInput, kVantrelDocument):
//          kClosed, nothing made
//
// For an output that is a regular file, or nothing yet, the folio source
// goes to a new file (unnamed where the system has such files, else with a
// dot name beside the output, else in the temporary folder); the output's
// earlier text stays as it is until the commit. The commit renames the new
// file over the output, or, where a rename would change what the output is
// (a second hard link, an owner the run cannot keep, attributes or inode
// flags the new file cannot take, the new file in the temporary folder),
// copies its bytes into the output, room reserved first and the output
// locked against other runs meanwhile. A device, a FIFO, and a descriptor
// of this process named as output are written as the run goes and never
// removed.
//
// From open() on the output is on the signal watch (platform/OutputWatch.h),
// beside any other live outputs of the process: a signal (on Windows a
// console control event) that ends the process discards it first. commit()
// and discard() take it off, and the ending waits for either to finish, so
// a caller carries no precondition. Outputs may live on several threads at
// once, each used by one thread at a time.
class OutputFile {
 public:
  enum class Opening {
    kOpened,
    kRefused,          // "Can't create file"
    kOverTheInput,     // the output designates one of the files in `inputs`
    kVantrelDocument,  // an existing regular output that is a Vantrel document
  };
  // Only the portable half (platform/OutputFile.cpp) sets the state, and
  // each holds what is written above it.
  enum class State {
    // Nothing made, nothing open but what open() found; a refused open
    // stays here.
    kClosed,
    // A new file exists (unnamed, or under a dot name a discard can find
    // with no path), and the output is as it was before the run.
    kWritingNewFile,
    // A device or FIFO is open and written as the run goes; nothing was
    // made, and nothing will be removed.
    kWritingInPlace,
    // A descriptor of the process is written through; it is never closed.
    kWritingOwnDescriptor,
    // The output is the new text, whole; no new file is left.
    kCommitted,
    // The output is as it was before the run; no new file is left.
    kDiscarded,
  };

  OutputFile();
  // Discards an output neither committed nor discarded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // From kClosed. Looks the output name up, refuses names that cannot be an
  // output (an empty last component, ".", "..", a folder, an existing file
  // that may not be written), and creates the new file, no more readable
  // than `input`. `inputs` are the files the output must not designate
  // (kOverTheInput, which comes before any other refusal of an existing
  // output). An existing regular output whose header, read through the
  // handle that would be written or renamed over, is a Vantrel document's
  // is refused too (kVantrelDocument); one that may not be read (mode
  // 0222), a FIFO or a device is not read. When refused, error() tells why;
  // in both of the others, nothing is made and error() is no error.
  Opening open(const std::string& name, const InputFile& input,
               std::span<const std::optional<FileId>> inputs);
  // Where the folio source goes.
  ByteSink& sink() { return sink_; }
  State state() const { return state_.load(); }
  // Whether the folio source goes to a new file that the commit makes the
  // output (not a device, a FIFO or a descriptor written in place).
  bool writesNewFile() const { return state() == State::kWritingNewFile; }
  // Makes the new file the output, or closes a device; false when that
  // failed (the new file then removed, the output as it was, error()
  // telling why) or when there is nothing to commit.
  bool commit();
  // Why the opening was refused, the commit failed, or a write failed.
  SystemError error() const { return error_ ? error_ : sink_.error; }
  // Removes the new file without touching the output; closes a device. May
  // be called in any state, more than once.
  void discard();
  // What commit() calls, once, when it has waited a second for another run
  // writing into the output (the wait goes on after it); nothing by default.
  void onLongWait(std::function<void()> notice) { waitNotice_ = std::move(notice); }

  struct Native;  // the platform's own: its handles and names

 private:
  // What the signal watch calls from its handler, with no step under way:
  // discard() without taking the watch, leaving open handles to the
  // process's end, so that none is freed for another thread's open while a
  // write may still go to it.
  friend void discardWatched(OutputFile& output) noexcept;
  friend struct OutputWatchList;
  Opening openNewFile(const InputFile& input, const RoadsForcedByTests& forced);
  bool commitNow();
  // Needs no path, takes no memory, uses async-signal-safe calls only.
  void discardNow(bool ending) noexcept;

  HandleSink sink_;
  std::atomic<State> state_{State::kClosed};
  std::unique_ptr<Native> native_;
  SystemError error_;
  std::function<void()> waitNotice_;
  // Its place on the signal watch's list of live outputs.
  OutputFile* watchPrev_ = nullptr;
  OutputFile* watchNext_ = nullptr;
  bool onWatch_ = false;
};

}  // namespace devantrel
