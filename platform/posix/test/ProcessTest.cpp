// The process around a run on POSIX, where a hostile user or machine could
// make a run lose the user's data or report a failure as success: closed standard descriptors,
// read errors of the input, signals, removals that cannot unlink, and typed
// lines with no end. Each runs the program as a child process (POSIX only).
#include "tests/support/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "lock/Password.h"
#include "platform/posix/test/ChildProcess.h"
#include "tests/builder/DocumentBuilder.h"
#include "tests/builder/Fixtures.h"
#include "tests/support/Transcript.h"

namespace devantrel::testing {
namespace {

// More than the output's buffer, so that part of the folio source is on disk
// before the run reaches a later record.
constexpr size_t kLargeText = 300 * 1024;

const std::string kPasswordPrompt = "Enter Password to unlock this doc: ";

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
  };
  const Case cases[] = {
      {"standard output", {1}, "plain", 0},
      {"standard input and output", {0, 1}, "plain", 0},
      {"all three", {0, 1, 2}, "plain", 0},
      // Standard input reads as empty: the password prompt meets its end.
      {"standard input, at a password", {0}, "locked", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions o = options();
    o.closedDescriptors = c.closed;
    ChildProcess child(DEVANTREL_EXE, {"devantrel", c.input, "out.txt"}, o);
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
  const std::string shim = DEVANTREL_READ_ERROR_SHIM;
  if (shim.empty()) GTEST_SKIP() << "the read-error library is built on Linux only";
  put("doc.PDB", twoLabels(std::string(200 * 1024, 'x')));
  // The sanitizers' runtime need not be the first library loaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan ? asan : "") + ":verify_asan_link_order=0";

  struct Case {
    const char* name;
    const char* errorFrom;  // the first offset whose read fails
    std::string console;    // after the banner
  };
  const Case cases[] = {
      {"in the header", "0", "Error: Can't read file doc.PDB\n"},
      // The reader's buffer holds 64 KiB: the first two reads succeed.
      {"in a record", "100000",
       "Found database 'Roads', 2 records\n   0. Found object type LABEL\n"
       "Error: Can't read file doc.PDB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_.file("out.txt"), "old contents");
    ChildProcess child(
        DEVANTREL_EXE, {"devantrel", "doc.pdb", "out.txt"},
        options({"LD_PRELOAD=" + shim, std::string("DEVANTREL_READ_ERROR_FROM=") + c.errorFrom,
                 "ASAN_OPTIONS=" + asanOptions}));
    child.closeInput();
    ProcessResult r = child.finish();
    EXPECT_EQ(r.out, kBanner + c.console + kDone);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
    EXPECT_EQ(folderEntries(dir_.path()), (std::vector<std::string>{"doc.PDB", "out.txt"}));
  }
}

// A document given through a named pipe cannot be read at an offset: that is
// a read error, not a file that is not a Vantrel database.
TEST_F(PosixProcess, NamedPipeAsInputIsUnreadable) {
  ASSERT_EQ(mkfifo(dir_.file("doc.PDB").c_str(), 0600), 0);
  // Held open for reading and writing, so the open never waits for a reader.
  int pipe = open(dir_.file("doc.PDB").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(pipe, 0);
  Bytes bytes = smallDocument();
  ASSERT_EQ(write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  writeFile(dir_.file("out.txt"), "old contents");
  ProcessResult r = runProcess(DEVANTREL_EXE, {"devantrel", "doc", "out.txt"}, "", dir_.path());
  close(pipe);
  EXPECT_EQ(r.out, kBanner + "Error: Can't read file doc.PDB\n" + kDone);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir_.file("out.txt")), "old contents");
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
