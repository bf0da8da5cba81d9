// The process around a run: what must hold before the run starts, and what a
// signal (or, on Windows, a console control event) that ends the process
// does first. One implementation per platform (platform/posix/Process.cpp,
// platform/windows/Process.cpp).
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/Console.h"

namespace devantrel {

// Called first in main. Opens standard input, output and error on the null
// device when they are closed, so neither the input nor the output can take
// their place; makes a console that has gone away or a file-size limit fail
// writes instead of ending the process; and lets the signal watch
// (OutputWatch.h) act in this process: a signal that ends the process
// discards the incomplete output and puts the terminal's echo back before
// the process ends by that same signal, and a stop (Ctrl-Z) puts echo back
// while stopped and turns it off again after. A signal ignored when the
// process started stays ignored.
void prepareProcess();

// Called last in main, after the run. When the console was made for this
// process alone and goes away with it, as when devantrel.exe is started by
// a double-click on Windows, and both standard input and output are on it,
// ends with a line asking for Enter and waits for a line or the end of
// input, so that the run's messages can be read before the window closes.
// Whether the console was made for the process is found out by
// prepareProcess, before anything else can join it. Does nothing anywhere
// else: from a shell, a script, or with a standard stream redirected.
void holdOwnConsole(Console& console);

// The argument list, the invocation name first, in UTF-8: main's own on
// POSIX; on Windows the command line as typed, in any script.
std::vector<std::string> processArguments(int argc, char** argv);

// Starts `body` on a thread of its own for writing the output beside the
// run: it starts with every signal blocked, so that no signal handler ever
// runs on it and none waits for it (a write still under way when a handler
// removes the new file lands in a file nobody can reach); on Windows the
// console control handler holds it, as it holds the main thread, before it
// removes the output, so that no handle it writes through is closed under
// it. The caller joins it. Where no thread can start, throws (as
// std::thread does: std::system_error, or std::bad_alloc), the calling
// thread's signal mask as it was.
std::thread startWriterThread(std::function<void()> body);

}  // namespace devantrel
