// The writer thread under a real limit: where the system refuses the thread
// (here a limit on the process's address space, as `ulimit -v` sets, too
// small for the thread's stack), the run writes on its own thread with its
// signal mask as it was, and every byte arrives.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>

#include "driver/OutputWriter.h"
#include "io/TextOutput.h"
#include "platform/Process.h"
#include "tests/support/Sanitizers.h"

namespace devantrel {
namespace {

using testing::kSanitized;

// What the child tells by its exit status.
enum Verdict { kHeld = 0, kMaskChanged = 1, kBytesDiffer = 2, kNoLimit = 3, kNoThrow = 4 };

// In a child process: the address space limited to a little more than is
// in use, then a thread asked for, then a run's writer asked for one.
int underAddressLimit() {
  // The text's room is taken before the limit.
  constexpr size_t kText = 3 * OutputWriter::kBufferSize / 2;
  StringSink sink;
  std::string expected;
  sink.text.reserve(2 * kText);
  expected.reserve(2 * kText);
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages <= 0) return kNoLimit;
  // Room for the writer's buffers, not for a thread's stack of 8 MiB.
  rlim_t limit =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + 5 * 1024 * 1024;
  rlimit rl = {limit, limit};
  if (::setrlimit(RLIMIT_AS, &rl) != 0) return kNoLimit;

  sigset_t before, after;
  sigemptyset(&before);
  sigaddset(&before, SIGUSR1);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  try {
    std::thread thread = startWriterThread([] {});
    thread.join();
    return kNoLimit;  // the limit did not stop a thread here
  } catch (const std::exception&) {
    // std::system_error, or std::bad_alloc for the thread's own state
  }
  ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&before, signal) != sigismember(&after, signal)) return kMaskChanged;
  }

  {
    OutputWriter writer(sink, true);
    if (writer.threaded()) return kNoThrow;
    TextOutput out(writer);
    for (int i = 0; expected.size() < kText; ++i) {
      std::string piece = std::to_string(i) + "\n";
      out.put(piece);
      expected += piece;
    }
    if (!out.flush() || !writer.finish()) return kBytesDiffer;
  }
  return sink.text == expected ? kHeld : kBytesDiffer;
}

TEST(WriterThread, AThreadTheSystemRefusesLeavesTheRunToItsOwnThread) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int verdict = kBytesDiffer;
    try {
      verdict = underAddressLimit();
    } catch (...) {
    }
    ::_exit(verdict);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoLimit)
    GTEST_SKIP() << "the address-space limit stops no thread here";
  EXPECT_NE(WEXITSTATUS(status), kMaskChanged) << "the signal mask changed";
  EXPECT_NE(WEXITSTATUS(status), kNoThrow) << "a thread started under the limit";
  EXPECT_EQ(WEXITSTATUS(status), kHeld);
}

}  // namespace
}  // namespace devantrel
