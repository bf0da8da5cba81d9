// Times a conversion against copying its input and against the floor, in
// interleaved rounds.
//
//   devantrel_bench_measure [--runs N] [--warmup W] [--header] [--compare OTHER]
//                           SHAPE DEVANTREL FLOOR INPUT WORKDIR
//
// Each round runs, in an order that turns by one program every round:
//   - `DEVANTREL INPUT WORKDIR/SHAPE.txt` (console to /dev/null);
//   - `FLOOR INPUT WORKDIR/SHAPE.floor BYTES`, BYTES the size of the folio
//     source (bench/floor.cpp: the same reads, writes and output file with
//     no conversion);
//   - `cat INPUT` with its standard output on WORKDIR/SHAPE.copy, as the
//     shell runs `cat IN > OUT`;
//   - with --compare, `OTHER INPUT WORKDIR/SHAPE.other`, another build of
//     devantrel, whose output must be the same, byte for byte.
// Every output exists before every timed run: an untimed round makes them,
// then the warm-up rounds run, also untimed. One line is printed per shape:
// the median wall times, the median and the interquartile range of the
// ratios taken within each round (devantrel to cat, to the floor, the floor
// to cat, and devantrel to OTHER), and the largest resident memory of the
// conversion over all rounds, from the kernel's account of the child.
//
// INPUT may be a folder (the shelf of small documents): then each program
// runs once per document in it, one after the other, as a user's loop would
// run them, and the times are given per document.
#include <dirent.h>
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
#include <fstream>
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

// The value below which a fraction `q` of the sorted `values` lie, taken
// between the two nearest.
double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  double at = q * static_cast<double>(values.size() - 1);
  size_t below = static_cast<size_t>(at);
  size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (at - static_cast<double>(below)) * (values[above] - values[below]);
}

double median(const std::vector<double>& values) { return quantile(values, 0.5); }

// Whether two files hold the same bytes, compared a block at a time: this
// program's memory stays small, as a child started from it counts it in its
// own peak.
bool sameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 16), q(1 << 16);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) {
      return false;
    }
  }
  return x.eof() && y.eof();
}

// Ratios of two timings taken in the same rounds.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t i = 0; i < a.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

std::string ratioText(const std::vector<double>& values) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", median(values), quantile(values, 0.25),
                quantile(values, 0.75));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmup = 1;
  bool header = false;
  std::string other;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    std::string option = argv[i];
    if (option == "--header") {
      header = true;
    } else if (option == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (option == "--warmup" && i + 1 < argc) {
      warmup = std::max(0, std::atoi(argv[++i]));
    } else if (option == "--compare" && i + 1 < argc) {
      other = argv[++i];
    } else {
      break;
    }
  }
  if (argc - i != 5) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--warmup W] [--header] [--compare OTHER] SHAPE "
                 "DEVANTREL FLOOR INPUT WORKDIR\n",
                 argv[0]);
    return 2;
  }
  const std::string shape = argv[i], devantrel = argv[i + 1], floor = argv[i + 2],
                    input = argv[i + 3], work = argv[i + 4];
  struct stat info;
  if (stat(input.c_str(), &info) != 0) {
    std::perror(input.c_str());
    return 1;
  }
  // The documents, and where each program's output of each goes.
  struct Document {
    std::string input, output;
  };
  std::vector<Document> documents;
  uint64_t inputBytes = 0;
  if (S_ISDIR(info.st_mode)) {
    std::vector<std::string> names;
    if (DIR* folder = opendir(input.c_str())) {
      while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pdb") == 0) names.push_back(name);
      }
      closedir(folder);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = input + "/" + name;
      if (stat(path.c_str(), &info) == 0) inputBytes += static_cast<uint64_t>(info.st_size);
      documents.push_back({path, work + "/" + shape + "-" + name.substr(0, name.size() - 4)});
    }
  } else {
    inputBytes = static_cast<uint64_t>(info.st_size);
    documents.push_back({input, work + "/" + shape});
  }
  if (documents.empty()) {
    std::fprintf(stderr, "%s: no documents\n", input.c_str());
    return 1;
  }
  const double megabytes = static_cast<double>(inputBytes) / 1e6;

  // The untimed round: every output made, and each folio source's size known.
  std::vector<std::string> folioBytes;
  for (const Document& d : documents) {
    runChild({devantrel, d.input, d.output + ".txt"}, "/dev/null");
    if (stat((d.output + ".txt").c_str(), &info) != 0) {
      std::perror((d.output + ".txt").c_str());
      return 1;
    }
    folioBytes.push_back(std::to_string(info.st_size));
  }

  struct Invocation {
    std::vector<std::string> args;
    std::string stdoutPath;
  };
  struct Program {
    std::vector<Invocation> runs;  // one per document
    std::vector<double> seconds;   // per round, per document
  };
  std::vector<Program> programs(other.empty() ? 3 : 4);
  for (size_t k = 0; k < documents.size(); ++k) {
    const Document& d = documents[k];
    programs[0].runs.push_back({{devantrel, d.input, d.output + ".txt"}, "/dev/null"});
    programs[1].runs.push_back({{floor, d.input, d.output + ".floor", folioBytes[k]}, "/dev/null"});
    programs[2].runs.push_back({{"cat", d.input}, d.output + ".copy"});
    if (!other.empty())
      programs[3].runs.push_back({{other, d.input, d.output + ".other"}, "/dev/null"});
  }
  for (const Program& p : programs) {
    for (const Invocation& run : p.runs) runChild(run.args, run.stdoutPath);
  }
  for (const Document& d : documents) {
    if (!other.empty() && !sameBytes(d.output + ".txt", d.output + ".other")) {
      std::fprintf(stderr, "%s: the outputs of %s and %s differ for %s\n", shape.c_str(),
                   devantrel.c_str(), other.c_str(), d.input.c_str());
      return 1;
    }
  }

  long maxRss = 0;
  for (int round = 0; round < warmup + runs; ++round) {
    for (size_t k = 0; k < programs.size(); ++k) {
      Program& p = programs[(k + static_cast<size_t>(round)) % programs.size()];
      double seconds = 0;
      for (const Invocation& run : p.runs) {
        Result r = runChild(run.args, run.stdoutPath);
        if (&p == &programs[0]) maxRss = std::max(maxRss, r.maxRssKiB);
        seconds += r.seconds;
      }
      if (round >= warmup) p.seconds.push_back(seconds / static_cast<double>(p.runs.size()));
    }
  }
  const std::vector<double>& a = programs[0].seconds;
  const std::vector<double>& f = programs[1].seconds;
  const std::vector<double>& c = programs[2].seconds;
  if (header) {
    std::printf("%-17s %8s %9s %8s %8s %17s %17s %17s %10s%s\n", "shape", "input", "devantrel",
                "floor", "cat", "devantrel/cat", "devantrel/floor", "floor/cat", "peak RSS",
                other.empty() ? "" : "   devantrel/other");
    std::printf("%-17s %8s %9s %8s %8s %17s %17s %17s %10s\n", "", "MB", "ms", "ms", "ms",
                "median (IQR)", "median (IQR)", "median (IQR)", "MiB");
  }
  std::printf("%-17s %8.1f %9.1f %8.1f %8.1f %17s %17s %17s %10.2f", shape.c_str(), megabytes,
              median(a) * 1e3, median(f) * 1e3, median(c) * 1e3, ratioText(ratios(a, c)).c_str(),
              ratioText(ratios(a, f)).c_str(), ratioText(ratios(f, c)).c_str(),
              static_cast<double>(maxRss) / 1024);
  if (!other.empty()) std::printf(" %17s", ratioText(ratios(a, programs[3].seconds)).c_str());
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}
