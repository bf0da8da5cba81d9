// A shelf's roads that take a process watched while it runs, or a small
// file system: a signal mid-shelf, and a folder on a full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "builder/Fixtures.h"
#include "platform/posix/test/ChildProcess.h"
#include "tests/support/Process.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

void put(const std::string& path, const Bytes& bytes) {
  writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Waits, for a few seconds at most, until the run's main thread waits in
// the kernel where `waits` says (its wchan, where the kernel tells).
template <typename Waits>
void waitForMainThread(pid_t pid, Waits waits) {
  const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
  for (int i = 0; i < 500 && !waits(readFile(wchan)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A signal mid-shelf: the outputs committed stay, the one in flight is
// discarded, the summary so far is shown with the documents not shown
// cancelled, and the run ends by that signal with no closing line.
TEST(ShelfProcess, SignalMidShelf) {
  ScratchFolder dir;
  for (const char* name : {"a.pdb", "b.pdb", "c.pdb"}) put(dir.file(name), smallDocument());
  std::filesystem::create_directory(pathOf(dir.file("out")));
  // b's output is a FIFO with no reader: b waits at its opening.
  ASSERT_EQ(mkfifo(dir.file("out/b.txt").c_str(), 0600), 0);
  for (const char* jobs : {"-j1", "-j2"}) {
    SCOPED_TRACE(jobs);
    if (kThreadSanitized && std::string(jobs) == "-j1") {
      // Its runtime holds a signal back until the next call it intercepts;
      // the main thread's open of the FIFO is none, and never returns.
      continue;
    }
    std::filesystem::remove(pathOf(dir.file("out/a.txt")));
    std::filesystem::remove(pathOf(dir.file("out/c.txt")));
    ChildOptions options;
    options.cwd = dir.path();
    ChildProcess run(DEVANTREL_EXE, {"devantrel", "-t", "out", jobs, "a.pdb", "b.pdb", "c.pdb"},
                     options);
    ASSERT_TRUE(run.waitForOutput("a.pdb: 1 record -> out/a.txt\n")) << run.output();
    // Past a's line: waiting in b's opening (-j1) or for b's end.
    waitForMainThread(run.pid(), [](const std::string& wchan) {
      return wchan == "wait_for_partner" || wchan.find("futex") != std::string::npos;
    });
    ASSERT_TRUE(run.signal(SIGTERM));
    ProcessResult r = run.finish();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.out,
              kBanner + "a.pdb: 1 record -> out/a.txt\n3 documents: 1 converted, 2 cancelled.\n");
    EXPECT_EQ(programError(r.err), "");
    std::vector<std::string> left = folderEntries(dir.file("out"));
    std::erase(left, "c.txt");  // converted beside b, but not shown
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(std::filesystem::is_fifo(pathOf(dir.file("out/b.txt"))));
  }
}

// A signal while standard output is full (a reader that has stopped
// reading): the summary counts the lines that reached it, however the
// console's buffer was handed over, and a line cut short is not counted.
TEST(ShelfProcess, TheSummaryCountsTheLinesThatReachedStandardOutput) {
  ScratchFolder dir;
  std::filesystem::create_directory(pathOf(dir.file("out")));
  // Many more lines than a pipe holds.
  constexpr int kDocuments = 300;
  std::vector<std::string> names;
  for (int i = 0; i < kDocuments; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", i);
    names.push_back(number + std::string(200, 'x') + ".pdb");
    put(dir.file(names.back()), smallDocument());
  }
  const std::string summaryStart = std::to_string(kDocuments) + " documents: ";
  for (const char* jobs : {"-j1", "-j4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"devantrel", "-t", "out", jobs};
    args.insert(args.end(), names.begin(), names.end());
    ChildOptions options;
    options.cwd = dir.path();
    ChildProcess run(DEVANTREL_EXE, args, options);
    ASSERT_TRUE(run.waitForOutput(kBanner)) << run.output();
    // Nothing more is read until the run waits to write.
    waitForMainThread(run.pid(), [](const std::string& wchan) {
      return wchan.find("pipe") != std::string::npos;
    });
    ASSERT_TRUE(run.signal(SIGTERM));
    ProcessResult r = run.finish();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(programError(r.err), "");
    size_t summary = r.out.rfind(summaryStart);
    ASSERT_NE(summary, std::string::npos) << r.out;
    ASSERT_TRUE(r.out.starts_with(kBanner));
    const std::string shown = r.out.substr(kBanner.size(), summary - kBanner.size());
    const auto lines = static_cast<size_t>(std::count(shown.begin(), shown.end(), '\n'));
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, static_cast<size_t>(kDocuments));
    std::string expected = summaryStart;
    if (lines > 0) expected += std::to_string(lines) + " converted, ";
    expected += std::to_string(kDocuments - lines) + " cancelled.\n";
    EXPECT_EQ(r.out.substr(summary), expected);
  }
}

// A folder on a full disk: the outputs made before it filled are kept whole,
// each later document fails on its own line, and no part of a file stays.
TEST(ShelfProcess, FolderOnAFullDisk) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  ScratchFolder dir;
  std::string out = dir.file("out");
  std::filesystem::create_directory(pathOf(out));
  if (mount("tmpfs", out.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs mount here: " << std::strerror(errno);
  }
  // Documents whose folio source takes six pages each: the third finds no room.
  std::vector<std::string> args = {"devantrel", "-t", "out", "-j1"};
  for (int i = 0; i < 5; ++i) {
    // Formatted, not joined: g++ 12 warns of an overlap that is none where
    // strings are joined in this loop on 32-bit processors.
    char name[16];
    std::snprintf(name, sizeof name, "d%d.pdb", i);
    put(dir.file(name), twoLabels(std::string(20 * 1024, 'a' + i)));
    args.push_back(name);
  }
  ProcessResult r = runProcess(DEVANTREL_EXE, args, "", dir.path());
  std::vector<std::string> kept = folderEntries(out);
  for (const std::string& name : kept) {
    std::string single = dir.file("single.txt");
    std::string doc = name.substr(0, name.size() - 4) + ".pdb";
    runProcess(DEVANTREL_EXE, {"devantrel", doc, single}, "", dir.path());
    EXPECT_EQ(readFile(out + "/" + name), readFile(single)) << name;
  }
  umount2(out.c_str(), MNT_DETACH);
  EXPECT_EQ(kept, (std::vector<std::string>{"d0.txt", "d1.txt"}));
  EXPECT_EQ(r.out, kBanner +
                       "d0.pdb: 2 records -> out/d0.txt\n"
                       "d1.pdb: 2 records -> out/d1.txt\n"
                       "d2.pdb: Error: Can't write file out/d2.txt\n"
                       "d3.pdb: Error: Can't write file out/d3.txt\n"
                       "d4.pdb: Error: Can't write file out/d4.txt\n"
                       "5 documents: 2 converted, 3 errors.\n" +
                       kDone);
  EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace devantrel::testing
