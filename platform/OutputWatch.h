// The signal watch over every live output of the process. A signal (on
// Windows a console control event) that ends the process, or a fault in the
// program, meets the watch's ending first:
//   1. no new step on an output starts: a thread that comes to one (an
//      open making its new file, a commit, a discard) waits there until
//      the process has ended;
//   2. every step under way (a commit copying in or renaming, a removal, a
//      new file being made) finishes, on whatever thread it runs;
//   3. every output still on the watch (opened, neither committed nor
//      discarded) is discarded: its new file removed, the output as it was;
//   4. the front end's last step runs, where it set one (setLastStep);
//   5. the terminal's echo is put back, and the process ends by that same
//      signal, as a run with a single output does.
// Any number of outputs may be live at once, on any threads: a shelf of
// documents converted in parallel keeps one OutputFile per document in
// flight. OutputFile alone puts itself on the watch and takes itself off
// (open, commit, discard, its destructor); a front end only sets its last
// step.
//
// The portable half (platform/OutputWatch.cpp) keeps the outputs and the
// order above; each platform gives the primitives below, beside its signal
// or console control handling (platform/<platform>/SignalWatch.cpp or
// Process.cpp), and its handler calls endOutputsForSignal.
#pragma once

namespace devantrel {

class OutputFile;

// The front end's last step when the watch ends the process (step 4
// above). It runs inside the signal handler (on Windows inside the console
// control handler, every other thread of the process held), after every
// commit under way has finished: it may only write to handles already open
// (writeAll of platform/NativeIo.h), with no memory taken, no
// lock and no exception; it must not open, commit or discard an output. It
// runs once, whichever thread the signal meets. nullptr for none (the
// default); may be set or changed at any time, from any thread.
using LastStep = void (*)() noexcept;
void setLastStep(LastStep step);

// Puts `output` on the watch, beside every other. Called by open() before
// anything is made, so that nothing it makes is ever unwatched; the
// output's discard does nothing until there is something to remove.
void watchOutput(OutputFile& output);

// Takes `output` off the watch (where it is on it) and runs `step` as one
// step under way: the watch's ending waits for it to finish, and discards
// nothing it settles, so that no ending cuts a commit or a removal short
// or discards a committed output. Once the ending has begun, waits there
// until the process ends instead. Returns what `step` does. Steps of
// different outputs run at once on their threads.
bool settleOutput(OutputFile& output, bool (*step)(OutputFile&));

// A step under way for as long as it lives (see settleOutput): the making
// of a new file that the discard must be able to find, from its making to
// the moment it is recorded. Held on one thread; may nest.
class OutputStepUnderWay {
 public:
  OutputStepUnderWay();
  ~OutputStepUnderWay();
  OutputStepUnderWay(const OutputStepUnderWay&) = delete;
  OutputStepUnderWay& operator=(const OutputStepUnderWay&) = delete;
};

// Steps 1 to 4 above, for the platform's handler; async-signal-safe. False
// when another thread's handler has begun them already: the caller then
// waits for the process to end (waitForTheEnd).
bool endOutputsForSignal() noexcept;
// The same in two halves, for a handler that holds the other threads in
// between (Windows): steps 1 and 2 (false as above), then 3 and 4.
bool beginEndingOutputs() noexcept;
void finishEndingOutputs() noexcept;

// The primitives each platform gives.
//
// Starts the watch, once, where the process lets it act (prepareProcess):
// POSIX gives the ending, fault and stop signals their handlers; a caller
// that comes while another thread installs them returns once all are in
// place. An output's first step, and the turning off of the terminal's
// echo, start it; a front end that runs several outputs at once starts it
// before its threads, so that a signal before its first output meets the
// watch too. Windows's console control handler is in place from
// prepareProcess on: nothing to start there.
void startSignalWatch();
//
// Holds the platform's handler off the calling thread (POSIX: every signal
// blocked on it), so that it never runs on a thread in the middle of a
// step it would wait for; letHandlerIn puts back what there was. Not
// nested: the portable half calls them around the outermost step only.
void holdHandlerOff();
void letHandlerIn();
// A pause of about a millisecond, async-signal-safe: what the handler waits
// with, and a thread that meets the ending loops on.
void pauseBriefly() noexcept;
// Never returns: the process is ending on another thread.
[[noreturn]] void waitForTheEnd() noexcept;

}  // namespace devantrel
