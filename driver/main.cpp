// devantrel: turns a Vantrel document back into folio source.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "driver/ConsoleIo.h"
#include "driver/Run.h"

int main(int argc, char** argv) {
  // A console or output that has gone away makes writes fail, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv, argv + argc);
  devantrel::FdSink stdoutSink(STDOUT_FILENO);
  devantrel::TextOutput consoleOut(stdoutSink, 64 * 1024);
  devantrel::StreamLineInput consoleIn(std::cin, ::isatty(STDIN_FILENO) ? STDIN_FILENO : -1);
  devantrel::Console console{consoleOut, consoleIn};
  return devantrel::run(args, console);
}
