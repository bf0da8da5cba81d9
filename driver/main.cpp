// devantrel: turns a Vantrel document back into folio source.
#include <string>
#include <vector>

#include "driver/CountedSink.h"
#include "driver/Run.h"
#include "platform/ConsoleIo.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
  devantrel::prepareProcess();
  std::vector<std::string> args = devantrel::processArguments(argc, argv);
  devantrel::ConsoleOutput stdoutSink;
  devantrel::CountedSink countedStdout(stdoutSink);
  devantrel::TextOutput consoleOut(countedStdout, 64 * 1024);
  devantrel::ConsoleInput consoleIn;
  devantrel::ErrorOutput stderrSink;
  devantrel::Console console{consoleOut,
                             consoleIn,
                             devantrel::ConsoleOutput::isTerminal(),
                             devantrel::ConsoleOutput::takesEightBitControls(),
                             &stderrSink,
                             devantrel::ErrorOutput::isTerminal()};
  devantrel::RunOptions options;
  if (devantrel::ErrorOutput::isTerminal()) options.progress = &stderrSink;
  options.signalSummary = &stdoutSink;
  options.shownOutput = &countedStdout;
#ifdef DEVANTREL_WRITER_THREAD_ALWAYS
  // A build for testing the writer thread's road (the `tsan` preset): every
  // new-file output is written by it, whatever the document's size.
  options.writerThread = devantrel::RunOptions::WriterThread::kAlways;
#endif
  int status = devantrel::run(args, console, options);
  devantrel::holdOwnConsole(console);
  return status;
}
