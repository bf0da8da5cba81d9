// Runs a program as a child process with typed lines on its standard input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devantrel::testing {

struct ProcessResult {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status = -1;  // exit status, or 128 + signal number
};

// Runs `program` with `args` (the invocation name first) in folder `cwd`,
// feeding `input` to its standard input and closing it after. With a
// `fileSizeLimit`, the child can write no file beyond that many bytes, as on
// a full file system: its file size limit (RLIMIT_FSIZE) is set and SIGXFSZ
// ignored, so such a write fails instead of ending the process.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& input, const std::string& cwd = ".",
                         std::optional<uint64_t> fileSizeLimit = {});

// A fresh empty folder, removed with everything in it when this goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

}  // namespace devantrel::testing
