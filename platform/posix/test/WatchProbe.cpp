// A process with several outputs live at once, as a shelf of documents
// converted in parallel has them, for the signal watch's tests: opens every
// output named after the input, writes `size` bytes into each, then commits
// the first on a thread of its own while the rest stay in flight ("commit"),
// or says "ready" and waits for a signal ("wait"); ends with status 0 if
// nothing ended it first. Its last step on an ending says "last step" on
// standard output. DEVANTREL_OUTPUT_ROAD forces its roads and its signals,
// as it does a run's.
//   devantrel_watch_probe commit|wait INPUT SIZE OUTPUT...
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/OutputFile.h"
#include "platform/OutputWatch.h"
#include "platform/Process.h"
#include "platform/posix/NativeIo.h"

namespace {

void sayLastStep() noexcept {
  constexpr std::string_view kLine = "last step\n";
  devantrel::writeAll(STDOUT_FILENO, kLine);
}

}  // namespace

int main(int argc, char** argv) {
  using devantrel::OutputFile;
  devantrel::prepareProcess();
  if (argc < 5) return 2;
  const bool commits = std::string_view(argv[1]) == "commit";
  devantrel::setLastStep(sayLastStep);
  devantrel::InputFile input;
  if (!input.open(argv[2])) return 2;
  const std::string text(std::strtoul(argv[3], nullptr, 10), 'n');
  const std::optional<devantrel::FileId> inputs[] = {input.id()};
  std::vector<std::unique_ptr<OutputFile>> outputs;
  for (int i = 4; i < argc; ++i) {
    outputs.push_back(std::make_unique<OutputFile>());
    if (outputs.back()->open(argv[i], input, inputs) != OutputFile::Opening::kOpened) return 3;
    if (!outputs.back()->sink().write(text)) return 4;
  }
  if (!commits) {
    constexpr std::string_view kReady = "ready\n";
    devantrel::writeAll(STDOUT_FILENO, kReady);
    for (;;) ::pause();
  }
  bool committed = false;
  std::thread commit([&] { committed = outputs.front()->commit(); });
  commit.join();
  return committed ? 0 : 5;
}
