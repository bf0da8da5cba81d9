// Times a conversion against copying its input, runs interleaved.
//
//   devantrel_bench_measure [--runs N] [--warmup W] [--header] SHAPE DEVANTREL INPUT WORKDIR
//
// Each round runs `DEVANTREL INPUT WORKDIR/SHAPE.txt` (console to /dev/null),
// then `cat INPUT` with its standard output on WORKDIR/SHAPE.copy, as the
// shell runs `cat IN > OUT`. The warm-up rounds are not counted. One line is
// printed: the median wall times, their ratio, the throughput of each in MB/s
// of input (1 MB = 10^6 bytes) and the largest resident memory of the
// conversion over all rounds, taken from the kernel's account of the child.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
  double seconds = 0;
  long maxRssKiB = 0;
};

// Runs `argv` with its standard output on `stdoutPath`, opened the way a
// shell's ">" opens it; exits the program when the child fails.
Result runChild(const std::vector<std::string>& args, const std::string& stdoutPath) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(error));
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s failed with status %d\n", argv[0], argv[1], status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmup = 1;
  bool header = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string option = argv[i];
    if (option == "--header") {
      header = true;
    } else if (option == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--warmup" && i + 1 < argc) {
      warmup = std::max(0, std::atoi(argv[++i]));
    } else {
      break;
    }
  }
  if (argc - i != 4) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--warmup W] [--header] SHAPE DEVANTREL INPUT WORKDIR\n",
                 argv[0]);
    return 2;
  }
  std::string shape = argv[i], devantrel = argv[i + 1], input = argv[i + 2], work = argv[i + 3];
  struct stat info;
  if (stat(input.c_str(), &info) != 0) {
    std::perror(input.c_str());
    return 1;
  }
  double megabytes = static_cast<double>(info.st_size) / 1e6;

  std::vector<double> conversion, copy;
  long maxRss = 0;
  for (int round = 0; round < warmup + runs; ++round) {
    Result a = runChild({devantrel, input, work + "/" + shape + ".txt"}, "/dev/null");
    Result b = runChild({"cat", input}, work + "/" + shape + ".copy");
    maxRss = std::max(maxRss, a.maxRssKiB);
    if (round >= warmup) {
      conversion.push_back(a.seconds);
      copy.push_back(b.seconds);
    }
  }
  double a = median(conversion), b = median(copy);
  if (header) {
    std::printf("%-11s %10s %10s %10s %7s %12s %12s %10s\n", "shape", "input MB", "devantrel",
                "cat", "ratio", "devantrel", "cat", "peak RSS");
    std::printf("%-11s %10s %10s %10s %7s %12s %12s %10s\n", "", "", "ms", "ms", "", "MB/s", "MB/s",
                "MiB");
  }
  std::printf("%-11s %10.1f %10.1f %10.1f %7.2f %12.0f %12.0f %10.2f\n", shape.c_str(), megabytes,
              a * 1e3, b * 1e3, a / b, megabytes / a, megabytes / b,
              static_cast<double>(maxRss) / 1024);
  std::fflush(stdout);
  return 0;
}
