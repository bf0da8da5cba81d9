// The process around a run on POSIX, where a hostile user or machine could
// make a run lose the user's data or report a failure as success: closed
// standard descriptors, read errors of the input, a failed close of the
// output, signals ignored at start, a console that goes away, and typed lines
// with no end. Each runs the program as a child process (POSIX
// only).
#include "tests/support/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "builder/DocumentBuilder.h"
#include "builder/Fixtures.h"
#include "lock/Password.h"
#include "platform/posix/test/ChildProcess.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

// More than the output's buffer, so that part of the folio source is on disk
// before the run reaches a later record.
constexpr size_t kLargeText = 300 * 1024;

// The library that makes the system calls of a run fail; empty where it is
// not built.
constexpr std::string_view kFaultShim = DEVANTREL_FAULT_SHIM;

class PosixProcess : public ::testing::Test {
 protected:
  void put(const std::string& name, const Bytes& bytes) {
    writeFile(dir_.file(name), std::string(bytes.begin(), bytes.end()));
  }

  // The locked document with a large first text resource, so that a run
  // waits at the password prompt with part of its output written.
  void putLargeThenLocked() {
    put("doc.PDB", lockedDocument(passwordHash, std::string(kLargeText, 'x')));
  }

  ChildOptions options(std::vector<std::string> environment = {}) const {
    ChildOptions o;
    o.cwd = dir_.path();
    o.environment = std::move(environment);
    return o;
  }

  // The options of a run with the fault library loaded and `fault`
  // ("NAME=value") set.
  ChildOptions withFault(const std::string& fault) const {
    // The sanitizers' runtime need not be the first library loaded.
    const char* asan = std::getenv("ASAN_OPTIONS");
    return options({"LD_PRELOAD=" + std::string(kFaultShim), fault,
                    "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0"});
  }

  ScratchFolder dir_;
};

// A standard descriptor closed at start is opened on the null device, so
// neither the input nor the output takes its place: no console text goes
// into the output, and no typed line is read from the database.
TEST_F(PosixProcess, ClosedStandardDescriptorsAreNeverTheFiles) {
  // Records enough that the console's buffer is written out during the walk,
  // while the output is open.
  DocumentBuilder plain("Plain");
  for (int i = 0; i < 3000; ++i) plain.addTextResource("text");
  put("plain.PDB", plain.build());
  // The line a run reads from the database's first bytes ends at the NUL
  // after its name: the name is the password that such a run would type.
  DocumentBuilder locked("Locked");
  locked.addObject(lockedBy(passwordHash, "Locked"));
  locked.addTextResource("after");
  put("locked.PDB", locked.build());
  ASSERT_EQ(runProcess(DEVANTREL_EXE, {"devantrel", "plain", "whole.txt"}, "", dir_.path()).status,
            0);
  const std::string whole = readFile(dir_.file("whole.txt"));

  struct Case {
    const char* name;
    std::vector<int> closed;
    const char* input;
    int status;
    // Whether the run is held at the password prompt, where the closed
    // descriptors are seen on the null device.
    bool held = false;
  };
  const Case cases[] = {
      {"standard output", {1}, "plain", 0},
      {"standard input and output", {0, 1}, "plain", 0},
      {"all three", {0, 1, 2}, "plain", 0},
      // Standard input reads as empty: the password prompt meets its end.
      {"standard input, at a password", {0}, "locked", 255},
      {"standard error, at a password", {2}, "locked", 255, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions o = options();
    o.closedDescriptors = c.closed;
    ChildProcess child(DEVANTREL_EXE, {"devantrel", c.input, "out.txt"}, o);
    if (c.held) {
      ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
      for (int fd : c.closed) {
        std::string descriptor =
            "/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(fd);
        EXPECT_EQ(std::filesystem::read_symlink(descriptor), "/dev/null") << fd;
      }
    }
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status == 0) {
      // Compared whole, without printing 100 KB of folio source on a failure.
      EXPECT_TRUE(readFile(dir_.file("out.txt")) == whole)
          << "not the output of a run with all open";
    } else {
      EXPECT_FALSE(fileExists(dir_.file("out.txt")));
    }
    std::filesystem::remove(dir_.file("out.txt"));
  }
}

// A read error of the input (not its end) ends the run with the normalised
// input name, and leaves an existing output as it was, with nothing beside it.
TEST_F(PosixProcess, ReadErrorEndsTheRun) {
  if (kFaultShim.empty()) GTEST_SKIP() << "the fault library is built on Linux only";
  const Bytes twoLong = twoLabels(std::string(200 * 1024, 'x'));
  // A PASSWORD object whose header crosses the end of the reader's first
  // 64 KiB, after filler that no visited record holds: the read error cuts
  // the header short, and no password is asked for it.
  DocumentBuilder lockCut("Locked");
  constexpr uint32_t kLockAt = 64 * 1024 - 20;
  lockCut.add(Bytes(kLockAt - (78 + 2 * 8 + 2), 0));
  lockCut.addObject(lockedBy(passwordHash, kLockedPassword));
  lockCut.setRecordStart(0, kLockAt);
  lockCut.setRecordCount(1);
  const Bytes lockCutBytes = lockCut.build();
  ASSERT_EQ(std::string(lockCutBytes.begin() + kLockAt, lockCutBytes.begin() + kLockAt + 4),
            "IHDR");
  // A record list of 72,000 bytes, which the reader's first 64 KiB cut.
  DocumentBuilder manyRecords("Many");
  for (int i = 0; i < 9000; ++i) manyRecords.addTextResource("t");

  struct Case {
    const char* name;
    Bytes document;
    const char* errorFrom;  // the first offset whose read fails
    std::string console;    // after the banner
  };
  const Case cases[] = {
      {"in the header", twoLong, "0", "Error: Can't read file doc.PDB\n"},
      // The reader's buffer holds 64 KiB: the first two reads succeed.
      {"in a record", twoLong, "100000",
       "Found database 'Roads', 2 records\n   0. Found object type LABEL\n"
       "Error: Can't read file doc.PDB\n"},
      // Before the output is opened: no found-database line.
      {"in the record list", manyRecords.build(), "65536", "Error: Can't read file doc.PDB\n"},
      {"in a PASSWORD object's header", lockCutBytes, "65536",
       "Found database 'Locked', 1 records\n   0. Found object type PASSWORD\n"
       "Error: Can't read file doc.PDB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("doc.PDB", c.document);
    writeFile(dir_.file("out.txt"), "old contents");
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc.pdb", "out.txt"},
                       withFault(std::string("DEVANTREL_READ_ERROR_FROM=") + c.errorFrom));
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.out, kBanner + c.console + kDone);
    EXPECT_EQ(r.err, "devantrel: doc.PDB: Input/output error\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.txt"}));
  }
}

// A folder that cannot be read to its end fails the lookup of the input name
// in another letter case: the input is unreadable, though an entry read
// before the failure matched, and the output is not touched.
TEST_F(PosixProcess, FolderReadErrorIsAReadErrorOfTheInput) {
  if (kFaultShim.empty()) GTEST_SKIP() << "the fault library is built on Linux only";
  put("doc.pdb", smallDocument());
  struct Case {
    const char* name;
    const char* fault;
    std::string console;  // after the banner
    int status;
  };
  const Case cases[] = {
      {"the folder read to its end (the library loaded, no fault set)", "DEVANTREL_NO_FAULT=1",
       "Found database 'Small', 1 records\n   0. Found object type LABEL\n", 0},
      {"a failure where the folder ends", "DEVANTREL_READDIR_ERROR=1",
       "Error: Can't read file doc.PDB\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("out.txt"), "old contents");
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, withFault(c.fault));
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.out, kBanner + c.console + kDone);
    EXPECT_EQ(r.err, c.status == 0 ? "" : "devantrel: doc.PDB: Input/output error\n");
    EXPECT_EQ(r.status, c.status);
    if (c.status != 0) {
      EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
    }
  }
}

// A read interrupted by a signal before it read anything is made again: it
// is no read error.
TEST_F(PosixProcess, InterruptedReadIsMadeAgain) {
  if (kFaultShim.empty()) GTEST_SKIP() << "the fault library is built on Linux only";
  put("doc.PDB", twoLabels(std::string(200 * 1024, 'x')));
  ASSERT_EQ(runProcess(DEVANTREL_EXE, {"devantrel", "doc", "whole.txt"}, "", dir_.path()).status,
            0);
  ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"},
                     withFault("DEVANTREL_READ_INTERRUPTED=1"));
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(readFile(dir_.file("out.txt")) == readFile(dir_.file("whole.txt")))
      << "not the output of an uninterrupted run";
}

// A close of the output that reports a failure is a failed write: the text
// may not all be on the disk. On every road: the new file's close before
// its rename, the output's after a copy-in, a device's; no dot-named file
// is left, and a new output is not made.
TEST_F(PosixProcess, FailedCloseOfTheOutputIsAWriteFailure) {
  if (kFaultShim.empty()) GTEST_SKIP() << "the fault library is built on Linux only";
  put("doc.PDB", smallDocument());
  struct Case {
    const char* hook;
    const char* fault;  // DEVANTREL_CLOSE_ERROR
    bool earlier;       // an output before the run
    const char* output;
  };
  const Case cases[] = {
      {"", "1", false, "out.txt"},         {"named", "1", false, "out.txt"},
      {"", "1", true, "out.txt"},          {"named", "1", true, "out.txt"},
      {"copy", "1", true, "out.txt"},      {"named,copy", "1", true, "out.txt"},
      {"temporary", "1", true, "out.txt"}, {"", "device", false, "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hook) + " " + c.fault + (c.earlier ? " earlier" : ""));
    const bool copies = std::string_view(c.hook).find("copy") != std::string_view::npos ||
                        std::string_view(c.hook).find("temporary") != std::string_view::npos;
    if (kUnderEmulator && copies) {
      // Under qemu-user the fault library's failed close of the output
      // after a copy-in does not reach the program.
      continue;
    }
    std::filesystem::remove(dir_.file("out.txt"));
    if (c.earlier) writeFile(dir_.file("out.txt"), "old contents");
    ChildOptions o = withFault(std::string("DEVANTREL_CLOSE_ERROR=") + c.fault);
    o.environment.push_back(std::string("DEVANTREL_OUTPUT_ROAD=") + c.hook);
    o.environment.push_back("TMPDIR=" + dir_.path());
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", c.output}, o);
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.out, kBanner +
                         "Found database 'Small', 1 records\n   0. Found object type LABEL\n" +
                         "Error: Can't write file " + c.output + "\n" + kDone);
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> entries = {"doc.PDB"};
    if (c.earlier) entries.push_back("out.txt");
    EXPECT_EQ(folderEntries(dir_.path()), entries);
  }
}

// A document given through a named pipe cannot be read at an offset: that is
// a read error, not a file that is not a Vantrel database.
// Nor does a pipe that no writer holds open hold the run at its open.
TEST_F(PosixProcess, NamedPipeAsInputIsUnreadable) {
  for (bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "a writer holds the pipe" : "no writer");
    ASSERT_EQ(mkfifo(dir_.file("doc.PDB").c_str(), 0600), 0);
    int pipe = -1;
    if (writer) {
      // Held open for reading and writing, so this open never waits for a reader.
      pipe = open(dir_.file("doc.PDB").c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(pipe, 0);
      Bytes bytes = smallDocument();
      ASSERT_EQ(write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    writeFile(dir_.file("out.txt"), "old contents");
    ChildProcess child(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, options());
    child.closeInput();
    ProcessResult r = child.finish(std::chrono::seconds(5));
    if (pipe >= 0) close(pipe);
    EXPECT_EQ(r.out, kBanner + "Error: Can't read file doc.PDB\n" + kDone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
    std::filesystem::remove(dir_.file("doc.PDB"));
  }
}

// The environment in which a sanitizer's runtime, which would take SIGSEGV
// over whether ignored or not, leaves it as the run found it.
std::vector<std::string> sanitizersLeavingSegvAlone() {
  std::vector<std::string> environment;
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* options = std::getenv(name);
    environment.push_back(std::string(name) + "=" + (options ? options : "") + ":handle_segv=0");
  }
  return environment;
}

// A signal ignored when the run started (nohup, trap '' HUP) stays ignored:
// the run goes on past it, a fault signal sent from outside among them.
TEST_F(PosixProcess, SignalIgnoredAtStartStaysIgnored) {
  putLargeThenLocked();
  for (int signal : {SIGHUP, SIGSEGV}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess child(
        "/bin/sh",
        shellArgs("trap '' " + std::to_string(signal) + "; exec \"$0\" \"$@\" doc out.txt",
                  DEVANTREL_EXE),
        options(sanitizersLeavingSegvAlone()));
    ASSERT_TRUE(child.waitForOutput(kPasswordPrompt)) << child.output();
    ASSERT_TRUE(child.signal(signal));
    child.write(kLockedPassword + "\n");
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(readFile(dir_.file("out.txt")).ends_with("\t\t\"after\"\n"));
    std::filesystem::remove(dir_.file("out.txt"));
  }
}

// A console that goes away (a pipe whose reader has ended) does not end the
// run: the output is still converted whole, and the run ends with 0.
TEST_F(PosixProcess, ConsoleThatGoesAwayLeavesTheRunToFinish) {
  // Console text far beyond what the pipe holds.
  DocumentBuilder many("Many");
  for (int i = 0; i < 20000; ++i) many.addTextResource("text");
  put("many.PDB", many.build());
  ASSERT_EQ(runProcess(DEVANTREL_EXE, {"devantrel", "many", "whole.txt"}, "", dir_.path()).status,
            0);
  ChildProcess child(
      "/bin/sh",
      shellArgs("{ \"$0\" \"$@\" many out.txt; echo $? >status.txt; } | head -c 10", DEVANTREL_EXE),
      options());
  child.closeInput();
  ProcessResult r = child.finish();
  EXPECT_EQ(r.out, kBanner.substr(0, 10));
  EXPECT_EQ(readFile(dir_.file("status.txt")), "0\n");
  EXPECT_TRUE(readFile(dir_.file("out.txt")) == readFile(dir_.file("whole.txt")))
      << "not the output of a run with its console";
}

// A typed line of any length takes constant memory: the password is hashed
// as it is read, the whole line counting; a typed name keeps its first
// 256 KiB and drops the rest, and then names no file. The run's peak memory
// grows by far less than the line over that of a run given an empty line.
TEST_F(PosixProcess, LongTypedLinesTakeConstantMemory) {
  constexpr size_t kChunk = 1 << 20;
  constexpr size_t kChunks = 64;  // a line of 64 MiB
  constexpr long kGrowthBoundKiB = kChunk * kChunks / 1024 / 4;
  const std::string chunk(kChunk, 'x');
  // Runs devantrel with `args`, typing `chunks` chunks then `after`.
  auto run = [&](const std::vector<std::string>& args, size_t chunks, const std::string& after) {
    ChildProcess child(DEVANTREL_EXE, args, options());
    std::thread writer([&] {
      for (size_t i = 0; i < chunks && child.write(chunk); ++i) {
      }
      child.write(after);
      child.closeInput();
    });
    ProcessResult r = child.finish();
    writer.join();
    return r;
  };

  // The password: the whole line, with no line end, is the right one.
  PasswordHasher hasher;
  for (size_t i = 0; i < kChunks; ++i) hasher.add(chunk);
  DocumentBuilder doc("Locked");
  ObjectSpec lock = object(kPassword);
  lock.record = static_cast<int16_t>(hasher.value());
  doc.addObject(lock);
  doc.addTextResource("after");
  put("locked.PDB", doc.build());
  const std::vector<std::string> locked = {"devantrel", "locked", "out.txt"};
  const long baseline = run(locked, 0, "").peakMemoryKiB;

  ProcessResult r = run(locked, kChunks, "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("   1. Found TRES text resource\n" + kDone)) << r.out;
  EXPECT_LT(r.peakMemoryKiB, baseline + kGrowthBoundKiB);
  std::filesystem::remove(dir_.file("out.txt"));

  // The input name: what is kept of it is shown in the error.
  r = run({"devantrel"}, kChunks, "\nout.txt\n");
  EXPECT_EQ(r.status, 1);
  const std::string error = "Error: Can't read file " + std::string(256 * 1024, 'x') + ".PDB\n";
  EXPECT_TRUE(r.out.ends_with("-> " + error + kDone)) << r.out.substr(0, 400);
  EXPECT_LT(r.peakMemoryKiB, baseline + kGrowthBoundKiB);
  EXPECT_FALSE(fileExists(dir_.file("out.txt")));
}

}  // namespace
}  // namespace devantrel::testing
