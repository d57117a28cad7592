// ce_sort_bench: the real ce-sort against the least-I/O rewrite
// (ce_sort_bench_baseline) on the same files, case by case.
//
// For each case a sample database is made once in a fresh temporary directory.
// Every timed run starts from a fresh copy of it, written and flushed to the
// disk before the clock starts, so that no run pays for the one before. The
// runs of the two programs alternate, ABBA, so that a slow spell of the
// machine falls on both. Both are started the same way, through
// ce_sort_bench_launch, which times each run from fork to wait4 and takes its
// peak memory from wait4. After every ce-sort run the files must equal what the
// baseline made of the same database, byte for byte.
//
// Usage: ce_sort_bench [--runs N] [--reviews N] [--dir DIRECTORY]
#include <fcntl.h>
#include <spawn.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/record_layouts.h"
#include "sample/sample_database.h"

namespace cesort::bench {
namespace {

namespace fs = std::filesystem;
namespace db = cesort::base;

constexpr const char* CeSortBinary = CE_SORT_BINARY;
constexpr const char* BaselineBinary = CE_SORT_BENCH_BASELINE;
constexpr const char* LaunchBinary = CE_SORT_BENCH_LAUNCH;

// The goals the figures are held against.
constexpr double ReversedRatioGoal = 1.5;
// "Well under the baseline": at most half of it.
constexpr double SortedRatioGoal = 0.5;
constexpr long PeakMemoryGoalKiB = 4 * 1024;

constexpr std::array<std::string_view, 4> DatabaseFileNames = {
    db::ReviewFileName, db::IndexFileName, db::TitleFileName, db::LatestFileName};

struct Options {
  int runs = 15;
  int reviews = 5000;
  fs::path directory = fs::temp_directory_path();
};

struct Case {
  const char* name;
  tools::TitleOrder order;
  enum class Goal { Ratio, WellUnder, None } goal;
};

struct Launch {
  double wallMilliseconds = 0;
  long peakKiB = 0;
  int exitStatus = 0;
};

[[noreturn]] void failWithErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Runs program in directory through the launcher and reads its figures.
Launch launch(const std::string& program, const fs::path& directory) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) failWithErrno("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);

  std::string launcher = LaunchBinary;
  std::string where = directory.string();
  std::string what = program;
  char* const arguments[] = {launcher.data(), where.data(), what.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    errno = spawned;
    failWithErrno("posix_spawn " + launcher);
  }

  std::string output;
  char chunk[256];
  for (;;) {
    const ssize_t got = ::read(pipe[0], chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) failWithErrno("waitpid");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the launcher failed on " + program);
  }

  long long nanoseconds = 0;
  Launch result;
  std::istringstream line(output);
  if (!(line >> nanoseconds >> result.peakKiB >> result.exitStatus)) {
    throw std::runtime_error("the launcher printed \"" + output + "\"");
  }
  result.wallMilliseconds = static_cast<double>(nanoseconds) / 1e6;
  return result;
}

void syncFileSystemOf(const fs::path& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) failWithErrno("open " + directory.string());
  const int synced = ::syncfs(descriptor);
  ::close(descriptor);
  if (synced != 0) failWithErrno("syncfs " + directory.string());
}

// work becomes a copy of pristine, on the disk.
void freshCopy(const fs::path& pristine, const fs::path& work) {
  fs::remove_all(work);
  fs::create_directory(work);
  for (const fs::directory_entry& entry : fs::directory_iterator(pristine)) {
    fs::copy_file(entry.path(), work / entry.path().filename());
  }
  syncFileSystemOf(work);
}

std::string readFile(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return "(missing)";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return "(unreadable)";
  return bytes;
}

// The name of the first database file whose bytes differ, or nothing.
std::string firstDifference(const fs::path& made, const fs::path& expected) {
  for (std::string_view name : DatabaseFileNames) {
    if (readFile(made / name) != readFile(expected / name)) return std::string(name);
  }
  for (std::string_view name : db::WorkFileNames) {
    if (fs::exists(made / name)) return std::string(name) + " (left behind)";
  }
  return {};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string fileSystemName(const fs::path& directory) {
  struct statfs info {};
  if (::statfs(directory.c_str(), &info) != 0) return "unknown";
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:
      return "ext4";
    case 0x58465342UL:
      return "xfs";
    case 0x9123683EUL:
      return "btrfs";
    case 0x01021994UL:
      return "tmpfs (fsync costs nothing)";
    case 0x794C7630UL:
      return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

struct CaseFigures {
  double ceSortMs = 0;
  double ceSortMinMs = 0;
  double ceSortMaxMs = 0;
  double baselineMs = 0;
  double baselineMinMs = 0;
  double baselineMaxMs = 0;
  long ceSortPeakKiB = 0;
  long baselinePeakKiB = 0;
};

CaseFigures measureCase(const Case& benchCase, const Options& options, const fs::path& root) {
  const fs::path pristine = root / "pristine";
  const fs::path work = root / "work";
  const fs::path expected = root / "expected";

  tools::SampleOptions sample;
  sample.reviewCount = options.reviews;
  sample.order = benchCase.order;
  sample.seed = 1;
  tools::writeSampleDatabase(pristine, sample);

  const auto checked = [&](const std::string& program) {
    freshCopy(pristine, work);
    const Launch run = launch(program, work);
    if (run.exitStatus != 0) {
      throw std::runtime_error(program + " ended with status " + std::to_string(run.exitStatus) +
                               " on the " + benchCase.name + " database");
    }
    return run;
  };

  // What the database must become; also the untimed first run of each.
  checked(BaselineBinary);
  fs::rename(work, expected);
  checked(CeSortBinary);
  if (const std::string differs = firstDifference(work, expected); !differs.empty()) {
    throw std::runtime_error("ce-sort and the baseline disagree on " + differs + " (" +
                             benchCase.name + ")");
  }

  std::vector<double> ceSort;
  std::vector<double> baseline;
  CaseFigures figures;
  for (int run = 0; run < options.runs; ++run) {
    // A B B A A B B A ...
    const bool ceSortFirst = run % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == ceSortFirst) {
        const Launch measured = checked(CeSortBinary);
        ceSort.push_back(measured.wallMilliseconds);
        figures.ceSortPeakKiB = std::max(figures.ceSortPeakKiB, measured.peakKiB);
        if (const std::string differs = firstDifference(work, expected); !differs.empty()) {
          throw std::runtime_error("ce-sort's result differs in " + differs + " (" +
                                   benchCase.name + ")");
        }
      } else {
        const Launch measured = checked(BaselineBinary);
        baseline.push_back(measured.wallMilliseconds);
        figures.baselinePeakKiB = std::max(figures.baselinePeakKiB, measured.peakKiB);
      }
    }
  }

  figures.ceSortMs = median(ceSort);
  figures.ceSortMinMs = *std::min_element(ceSort.begin(), ceSort.end());
  figures.ceSortMaxMs = *std::max_element(ceSort.begin(), ceSort.end());
  figures.baselineMs = median(baseline);
  figures.baselineMinMs = *std::min_element(baseline.begin(), baseline.end());
  figures.baselineMaxMs = *std::max_element(baseline.begin(), baseline.end());
  return figures;
}

int parseCount(std::string_view option, std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw std::invalid_argument(std::string(option) + " wants a number from " +
                                std::to_string(low) + " to " + std::to_string(high));
  }
  return value;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int at = 1; at < argc; ++at) {
    const std::string_view option = argv[at];
    if (option == "--help") {
      std::puts("Usage: ce_sort_bench [--runs N] [--reviews N] [--dir DIRECTORY]");
      std::exit(0);
    }
    if (at + 1 >= argc)
      throw std::invalid_argument("unknown option or missing value: " + std::string(option));
    const std::string_view value = argv[++at];
    if (option == "--runs") {
      options.runs = parseCount(option, value, 1, 1000);
    } else if (option == "--reviews") {
      options.reviews = parseCount(option, value, 1, 5000);
    } else if (option == "--dir") {
      options.directory = fs::path(value);
    } else {
      throw std::invalid_argument("unknown option " + std::string(option));
    }
  }
  return options;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

int benchMain(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);

  std::string pattern = (options.directory / "ce-sort-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) failWithErrno("mkdtemp " + pattern);
  const fs::path root = pattern;
  struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeOnExit{root};

  const Case cases[] = {
      {"reversed", tools::TitleOrder::Reversed, Case::Goal::Ratio},
      {"random", tools::TitleOrder::Random, Case::Goal::None},
      {"sorted", tools::TitleOrder::Sorted, Case::Goal::WellUnder},
  };

  // The floor of the peak-memory figure: a program that does nothing,
  // started the same way.
  const Launch idle = launch("/bin/true", root);

  std::printf(
      "ce-sort against the least-I/O rewrite: %d reviews, %d runs of each, "
      "median wall time\n",
      options.reviews, options.runs);
  std::printf("files on %s (%s); peak memory of /bin/true started the same way: %ld KiB\n\n",
              root.c_str(), fileSystemName(root).c_str(), idle.peakKiB);
  std::printf("%-9s %10s %10s %7s  %-17s %9s %9s  %s\n", "case", "ce-sort", "baseline", "ratio",
              "goal", "peak KiB", "goal", "ce-sort min-max / baseline min-max (ms)");

  bool allMet = true;
  for (const Case& benchCase : cases) {
    const fs::path caseRoot = root / benchCase.name;
    fs::create_directory(caseRoot);
    const CaseFigures figures = measureCase(benchCase, options, caseRoot);
    fs::remove_all(caseRoot);

    const double ratio = figures.ceSortMs / figures.baselineMs;
    std::string timeGoal = "-";
    if (benchCase.goal == Case::Goal::Ratio) {
      const bool met = ratio <= ReversedRatioGoal;
      allMet = allMet && met;
      timeGoal = std::string("<= 1.5 x  ") + verdict(met);
    } else if (benchCase.goal == Case::Goal::WellUnder) {
      const bool met = ratio <= SortedRatioGoal;
      allMet = allMet && met;
      timeGoal = std::string("<= 0.5 x  ") + verdict(met);
    }
    const bool memoryMet = figures.ceSortPeakKiB < PeakMemoryGoalKiB;
    allMet = allMet && memoryMet;
    std::printf("%-9s %7.2f ms %7.2f ms %7.2f  %-17s %9ld %9s  %.2f-%.2f / %.2f-%.2f\n",
                benchCase.name, figures.ceSortMs, figures.baselineMs, ratio, timeGoal.c_str(),
                figures.ceSortPeakKiB, (std::string("< 4096 ") + verdict(memoryMet)).c_str(),
                figures.ceSortMinMs, figures.ceSortMaxMs, figures.baselineMinMs,
                figures.baselineMaxMs);
    std::fflush(stdout);
  }
  std::printf("\npeak KiB is ce-sort's ru_maxrss; every goal %s\n",
              allMet ? "met" : "not met: see MISSED");
  return 0;
}

}  // namespace
}  // namespace cesort::bench

int main(int argc, char** argv) {
  try {
    return cesort::bench::benchMain(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ce_sort_bench: %s\n", error.what());
    return 1;
  }
}
