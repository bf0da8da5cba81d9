#include "platform/Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/posix/AllSignalsBlocked.h"
#include "platform/posix/SignalWatch.h"

namespace devantrel {
namespace {

// Opens a closed standard descriptor on the null device; the lowest free
// descriptor is the one that is closed. When even that fails, the run ends
// at once: a file opened later would take the console's place.
void openIfClosed(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int opened = ::open("/dev/null", O_RDWR);
  if (opened < 0) ::_exit(1);
  if (opened != fd) {
    ::dup2(opened, fd);
    ::close(opened);
  }
}

}  // namespace

void prepareProcess() {
  for (int fd = 0; fd < 3; ++fd) openIfClosed(fd);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The handlers come once there is something to clean up: an output, or
  // the terminal's echo turned off (startSignalWatch).
  allowSignalWatch();
}

// A terminal outlives the process on POSIX: nothing to hold.
void holdOwnConsole(Console& /*console*/) {}

std::thread startWriterThread(std::function<void()> body) {
  // A new thread takes the mask of the thread that makes it.
  // The mask goes back as it was also where no thread can start.
  AllSignalsBlocked held;
  return std::thread(std::move(body));
}

std::vector<std::string> processArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace devantrel
