// The signal watch over the output of a run, for OutputFile alone: a signal
// (on Windows a console control event) that ends the process discards the
// output on the watch first (discardWatched), then ends the process as that
// signal would have. One implementation per platform, beside its signal or
// console control handling (platform/<platform>/Process.cpp).
#pragma once

namespace devantrel {

class OutputFile;

// Puts `output` on the watch, in place of any other. Called by open()
// before anything is made, so that nothing it makes is ever unwatched;
// the output's discard does nothing until there is something to remove.
void watchOutput(OutputFile& output);

// Takes `output` off the watch (where it is on it) and runs `step` with no
// discard by the watch able to come in, so that none cuts a commit or a
// removal short or discards a committed output; returns what `step` does.
bool settleOutput(OutputFile& output, bool (*step)(OutputFile&));

}  // namespace devantrel
