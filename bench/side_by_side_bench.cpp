// ce_sort_bench: the real ce-sort against the floors, side by side in one run.
//
// The floors (streaming_floor.c, committed_floor.c, sorted_floor.c) are the
// least a run can do with a database of a given shape. For each place (a
// directory on a disk-backed file system and one on tmpfs) and each shape
// (5000 reviews with reversed, random and already sorted titles), the
// programs of the case run in rounds: every round runs each program once, the
// first program moving on by one each round (A B C, B C A, C A B, ... with
// two programs A B, B A, A B, ...), so that a slow spell of the machine falls
// on all of them. Every run gets a database ce-mkdb has just made in a fresh
// directory and that has been flushed to the disk; the clock covers only the
// run, from fork to wait4, through ce_sort_bench_launch, which also takes the
// run's peak resident set from wait4.
//
// With --cold, before every run the database files are flushed and dropped
// from the page cache, so that the run reads them from the disk; mincore
// tells how many of their pages the drop left in the cache.
//
// The system calls are counted in separate, untimed runs under strace -f -c.
// Every run must exit 0 and leave the four database files and nothing else;
// ce-sort's result must pass ce-inspect's checks. The benchmark reports; it
// exits 1 only when a run fails or a result is wrong.
//
// With --against, a second build of ce-sort runs in the same rounds as a
// program of every case, so that two builds are told apart by the median of
// their ratio in the same round rather than by figures of separate runs.
//
// Usage: ce_sort_bench [--runs N] [--reviews N] [--disk DIR|none]
//                      [--tmpfs DIR|none] [--cold] [--no-syscalls]
//                      [--ce-sort PATH] [--against PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_names.h"

namespace cesort::bench {
namespace {

namespace fs = std::filesystem;
namespace base = cesort::base;

constexpr const char* CeSortBinary = CE_SORT_BINARY;
constexpr const char* MakeDatabaseBinary = CE_SORT_MKDB;
constexpr const char* InspectBinary = CE_SORT_INSPECT;
constexpr const char* StreamingFloorBinary = CE_SORT_FLOOR_STREAMING;
constexpr const char* CommittedFloorBinary = CE_SORT_FLOOR_COMMITTED;
constexpr const char* SortedFloorBinary = CE_SORT_FLOOR_SORTED;
constexpr const char* LaunchBinary = CE_SORT_BENCH_LAUNCH;

constexpr long PeakMemoryGoalKiB = 4L * 1024;

// A program the benchmark times. Which one is ce-sort and which the floor a
// case holds it against is said by the case.
struct Program {
  const char* label;
  const char* path;
};

// ce-sort as built beside the benchmark, or another build of it given with
// --ce-sort (to measure what a change costs, say).
Program CeSort = {"ce-sort", CeSortBinary};
// Another build of ce-sort timed in the same rounds, given with --against.
Program OtherCeSort = {"other ce-sort", nullptr};
constexpr Program CommittedFloor = {"committed floor", CommittedFloorBinary};
constexpr Program StreamingFloor = {"streaming floor", StreamingFloorBinary};
constexpr Program SortedFloor = {"sorted floor", SortedFloorBinary};

// A shape of database, the floor ce-sort is held against on it, and the goal
// for ce-sort's median ratio over that floor.
struct Shape {
  const char* name;  // as ce-mkdb --order takes it
  Program floor;
  double ratioGoal;
  bool rewrites;  // also timed against the streaming floor
  // The goal on tmpfs, where it differs: there flushes cost nothing and
  // the random shape's three sweeps of the review file show.
  double tmpfsRatioGoal = 0;
};

double goalOf(const Shape& shape, const std::string& fileSystem) {
  return fileSystem == "tmpfs" && shape.tmpfsRatioGoal > 0 ? shape.tmpfsRatioGoal : shape.ratioGoal;
}

constexpr Shape Shapes[] = {
    {"reversed", CommittedFloor, 1.15, true},
    {"random", CommittedFloor, 1.3, true, 1.5},
    {"sorted", SortedFloor, 1.15, false},
};

struct Place {
  std::string fileSystem;  // as statfs names it
  fs::path directory;      // a fresh directory of the benchmark's own
};

struct Options {
  int runs = 15;
  int reviews = 5000;
  std::optional<fs::path> disk = fs::path("/var/tmp");
  std::optional<fs::path> tmpfs = fs::path("/dev/shm");
  bool countSystemCalls = true;
  bool cold = false;
  // Whether each run is the first in its directory: no lock file yet.
  bool firstRun = false;
};

struct Launch {
  double milliseconds = 0;
  long peakKiB = 0;
  int exitStatus = 0;
};

[[noreturn]] void failWithErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "failed to " + what);
}

std::string commandText(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& word : command) text += (text.empty() ? "" : " ") + word;
  return text;
}

// Starts command with standard output into a pipe when output is given (else
// /dev/null), waits for it and returns its wait status.
int spawnAndWait(const std::vector<std::string>& command, std::string* output) {
  int pipe[2] = {-1, -1};
  if (output != nullptr && ::pipe2(pipe, O_CLOEXEC) != 0) failWithErrno("make a pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> words = command;
  std::vector<char*> arguments;
  arguments.reserve(words.size() + 1);
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (output != nullptr) ::close(pipe[1]);
  if (spawned != 0) {
    if (output != nullptr) ::close(pipe[0]);
    errno = spawned;
    failWithErrno("start " + command[0]);
  }
  if (output != nullptr) {
    char chunk[512];
    for (;;) {
      const ssize_t got = ::read(pipe[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      output->append(chunk, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) failWithErrno("wait for " + command[0]);
  }
  return status;
}

void runOrThrow(const std::vector<std::string>& command) {
  const int status = spawnAndWait(command, nullptr);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("\"" + commandText(command) + "\" failed");
  }
}

// Runs command in directory through the launcher and reads its figures.
Launch launch(const std::vector<std::string>& command, const fs::path& directory) {
  std::vector<std::string> launcher = {LaunchBinary, directory.string()};
  launcher.insert(launcher.end(), command.begin(), command.end());
  std::string output;
  const int status = spawnAndWait(launcher, &output);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the launcher failed on \"" + commandText(command) + "\"");
  }
  long long nanoseconds = 0;
  Launch result;
  std::istringstream line(output);
  if (!(line >> nanoseconds >> result.peakKiB >> result.exitStatus)) {
    throw std::runtime_error("the launcher printed \"" + output + "\"");
  }
  result.milliseconds = static_cast<double>(nanoseconds) / 1e6;
  return result;
}

void syncFileSystemOf(const fs::path& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) failWithErrno("open " + directory.string());
  const int synced = ::syncfs(descriptor);
  ::close(descriptor);
  if (synced != 0) failWithErrno("flush the file system of " + directory.string());
}

// database becomes a fresh directory holding a database of the shape, made
// by ce-mkdb and flushed to the disk.
// The lock file as the runs before left it in a database directory, unless
// each run is to be the first there.
bool FirstRuns = false;

void makeDatabase(const fs::path& database, const Shape& shape, int reviews) {
  fs::remove_all(database);
  runOrThrow({MakeDatabaseBinary, "--reviews", std::to_string(reviews), "--order", shape.name,
              "--seed", "1", database.string()});
  if (!FirstRuns) {
    const int lock = ::open((database / std::string(base::LockFileName)).c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock < 0) failWithErrno("make the lock file");
    ::close(lock);
  }
  syncFileSystemOf(database.parent_path());
}

// The pages of the database files that the drops before the runs of --cold
// left in the page cache, and the pages those files have, by place.
struct PageCacheDrops {
  long drops = 0;
  std::size_t pagesLeft = 0;
  std::size_t pages = 0;
};
std::map<fs::path, PageCacheDrops> Drops;

// A descriptor, closed when it goes.
struct Descriptor {
  int value;
  explicit Descriptor(int descriptor) : value(descriptor) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

// How many of the open file's pages are in the page cache; pages gets how
// many it has.
std::size_t residentPages(int file, const fs::path& path, std::size_t& pages) {
  struct stat status {};
  if (::fstat(file, &status) != 0) failWithErrno("inspect " + path.string());
  const auto length = static_cast<std::size_t>(status.st_size);
  const auto pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  pages = (length + pageBytes - 1) / pageBytes;
  if (length == 0) return 0;
  // A mapping reads nothing in: mincore only looks at the cache.
  void* const mapped = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file, 0);
  if (mapped == MAP_FAILED) failWithErrno("map " + path.string());
  std::vector<unsigned char> resident(pages);
  const int looked = ::mincore(mapped, length, resident.data());
  const int error = errno;
  ::munmap(mapped, length);
  errno = error;
  if (looked != 0) failWithErrno("look at the cached pages of " + path.string());
  return static_cast<std::size_t>(std::count_if(resident.begin(), resident.end(),
                                                [](unsigned char page) { return page & 1U; }));
}

// Flushes each database file of database to the disk and drops its pages
// from the page cache, so that the next run reads it from the disk, and
// counts the pages the drop left (Drops). On tmpfs the pages are the
// file: nothing is dropped.
void dropFromPageCache(const fs::path& database) {
  PageCacheDrops& drops = Drops[database.parent_path()];
  ++drops.drops;
  for (const std::string_view name :
       {base::ReviewFileName, base::IndexFileName, base::TitleFileName, base::LatestFileName}) {
    const fs::path path = database / name;
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.value < 0) failWithErrno("open " + path.string());
    // Only clean pages can be dropped: what is not yet written goes first.
    if (::fsync(file.value) != 0) failWithErrno("flush " + path.string());
    if (const int advised = ::posix_fadvise(file.value, 0, 0, POSIX_FADV_DONTNEED); advised != 0) {
      errno = advised;
      failWithErrno("drop the cached pages of " + path.string());
    }
    std::size_t pages = 0;
    drops.pagesLeft += residentPages(file.value, path, pages);
    drops.pages += pages;
  }
}

// A run must leave the four database files and nothing else but the lock
// file, which a run keeps and an earlier version removed: no work file, no
// commit record, no error log.
void checkOnlyDatabaseFiles(const fs::path& database, const char* label) {
  const std::set<std::string> expected = {
      std::string(base::ReviewFileName), std::string(base::IndexFileName),
      std::string(base::TitleFileName), std::string(base::LatestFileName)};
  std::set<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(database)) {
    if (entry.path().filename() == base::LockFileName) continue;
    found.insert(entry.path().filename().string());
  }
  if (found != expected) {
    std::string names;
    for (const std::string& name : found) names += " " + name;
    throw std::runtime_error(std::string(label) + " left" + names);
  }
}

Launch runOnFreshDatabase(const Program& program, const Shape& shape, const fs::path& database,
                          const Options& options) {
  makeDatabase(database, shape, options.reviews);
  if (options.cold) dropFromPageCache(database);
  const Launch run = launch({program.path}, database);
  if (run.exitStatus != 0) {
    throw std::runtime_error(std::string(program.label) + " ended with status " +
                             std::to_string(run.exitStatus) + " on the " + shape.name +
                             " database");
  }
  checkOnlyDatabaseFiles(database, program.label);
  return run;
}

// One untimed run of a build of ce-sort whose result ce-inspect must pass: in
// order, consistent, no work file left.
void checkCeSortResult(const Program& ceSort, const Shape& shape, const fs::path& database,
                       const Options& options) {
  runOnFreshDatabase(ceSort, shape, database, options);
  const int status = spawnAndWait({InspectBinary, database.string()}, nullptr);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("ce-inspect finds " + std::string(ceSort.label) + "'s result on the " +
                             shape.name + " database wrong: run \"" + InspectBinary +
                             " DIR\" on one by hand");
  }
}

struct SystemCalls {
  long total = 0;
  std::vector<std::pair<std::string, long>> calls;  // most made first
};

// The table strace -c writes: a header, a rule, a line per call ("% time
// seconds usecs/call calls [errors] syscall"), a rule, the total.
SystemCalls parseStraceSummary(const fs::path& path) {
  std::ifstream in(path);
  SystemCalls counted;
  std::string line;
  int rules = 0;
  while (std::getline(in, line)) {
    if (line.starts_with("------")) {
      ++rules;
      continue;
    }
    if (rules == 0) continue;
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.size() < 5) continue;
    long calls = 0;
    const std::string& text = words[3];
    if (std::from_chars(text.data(), text.data() + text.size(), calls).ec != std::errc()) {
      throw std::runtime_error("cannot read strace's line \"" + line + "\"");
    }
    if (rules == 1) counted.calls.emplace_back(words.back(), calls);
    if (rules == 2) counted.total = calls;
  }
  if (rules < 2) throw std::runtime_error("strace wrote no summary into " + path.string());
  std::stable_sort(counted.calls.begin(), counted.calls.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return counted;
}

SystemCalls countSystemCalls(const std::string& strace, const Program& program, const Shape& shape,
                             const fs::path& database, int reviews) {
  makeDatabase(database, shape, reviews);
  const fs::path summary = database.parent_path() / "strace.txt";
  const Launch run =
      launch({strace, "-f", "-c", "-o", summary.string(), "--", program.path}, database);
  if (run.exitStatus != 0) {
    throw std::runtime_error(std::string(program.label) + " under strace ended with status " +
                             std::to_string(run.exitStatus));
  }
  checkOnlyDatabaseFiles(database, program.label);
  SystemCalls counted = parseStraceSummary(summary);
  fs::remove(summary);
  return counted;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
  std::vector<double> milliseconds;  // round by round
  long peakKiB = 0;
  std::optional<SystemCalls> systemCalls;
};

struct CaseFigures {
  const Shape* shape = nullptr;
  std::string fileSystem;
  std::vector<Program> programs;  // ce-sort first, the other ce-sort, then the floor(s)
  std::vector<Series> series;     // one per program

  bool has(const Program& program) const {
    return std::any_of(programs.begin(), programs.end(), [&](const Program& held) {
      return std::string_view(held.label) == program.label;
    });
  }

  const Series& of(const Program& program) const {
    for (std::size_t at = 0; at < programs.size(); ++at) {
      if (std::string_view(programs[at].label) == program.label) return series[at];
    }
    throw std::logic_error("no such program in the case");
  }

  // The median over the rounds of one program's time over the other's in the
  // same round; by default ce-sort's.
  double medianRatioOver(const Program& program, const Program& over = CeSort) const {
    const Series& above = of(over);
    const Series& below = of(program);
    std::vector<double> ratios;
    for (std::size_t round = 0; round < above.milliseconds.size(); ++round) {
      ratios.push_back(above.milliseconds[round] / below.milliseconds[round]);
    }
    return median(ratios);
  }
};

CaseFigures measureCase(const Shape& shape, const Place& place, const Options& options,
                        const std::optional<std::string>& strace) {
  CaseFigures figures;
  figures.shape = &shape;
  figures.fileSystem = place.fileSystem;
  figures.programs = {CeSort};
  if (OtherCeSort.path != nullptr) figures.programs.push_back(OtherCeSort);
  figures.programs.push_back(shape.floor);
  if (shape.rewrites) figures.programs.push_back(StreamingFloor);
  figures.series.resize(figures.programs.size());

  const fs::path database = place.directory / shape.name;
  checkCeSortResult(CeSort, shape, database, options);
  if (OtherCeSort.path != nullptr) checkCeSortResult(OtherCeSort, shape, database, options);
  // One untimed run of each, so that the first round finds what the others do.
  for (const Program& program : figures.programs) {
    runOnFreshDatabase(program, shape, database, options);
  }

  const std::size_t count = figures.programs.size();
  for (int round = 0; round < options.runs; ++round) {
    for (std::size_t turn = 0; turn < count; ++turn) {
      const std::size_t at = (static_cast<std::size_t>(round) + turn) % count;
      const Launch run = runOnFreshDatabase(figures.programs[at], shape, database, options);
      Series& series = figures.series[at];
      series.milliseconds.push_back(run.milliseconds);
      series.peakKiB = std::max(series.peakKiB, run.peakKiB);
    }
  }

  if (strace) {
    for (std::size_t at = 0; at < count; ++at) {
      figures.series[at].systemCalls =
          countSystemCalls(*strace, figures.programs[at], shape, database, options.reviews);
    }
  }
  fs::remove_all(database);
  return figures;
}

std::string fileSystemName(const fs::path& directory) {
  struct statfs info {};
  if (::statfs(directory.c_str(), &info) != 0) failWithErrno("inspect " + directory.string());
  switch (static_cast<unsigned long>(info.f_type)) {
    case 0xEF53UL:
      return "ext4";
    case 0x58465342UL:
      return "xfs";
    case 0x9123683EUL:
      return "btrfs";
    case 0x01021994UL:
      return "tmpfs";
    case 0x794C7630UL:
      return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(info.f_type));
      return hex;
    }
  }
}

std::optional<std::string> findOnPath(std::string_view name) {
  const char* const path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return std::nullopt;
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

constexpr const char* UsageText =
    "Usage: ce_sort_bench [--runs N] [--reviews N] [--disk DIR|none] [--tmpfs DIR|none]\n"
    "                     [--cold] [--first-run] [--no-syscalls] [--ce-sort PATH]\n"
    "                     [--against PATH]\n"
    "  --runs N        rounds per case, each program timed once a round (default 15)\n"
    "  --reviews N     reviews in each database, 1 to 5000 (default 5000)\n"
    "  --disk DIR      where the disk-backed databases go (default /var/tmp)\n"
    "  --tmpfs DIR     where the tmpfs databases go (default /dev/shm)\n"
    "  --cold          before every run, flush the database files and drop them from\n"
    "                  the page cache: each run reads them from the disk\n"
    "  --first-run     each run the first in its directory, with no lock file yet\n"
    "                  (by default the lock file a run before left is there)\n"
    "  --no-syscalls   do not count the system calls under strace\n"
    "  --ce-sort PATH  time this ce-sort program instead of the one built here\n"
    "  --against PATH  also time this other build of ce-sort in the same rounds\n";

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int at = 1; at < argc; ++at) {
    const std::string_view option = argv[at];
    if (option == "--help") {
      std::fputs(UsageText, stdout);
      std::exit(0);
    }
    if (option == "--cold") {
      options.cold = true;
      continue;
    }
    if (option == "--first-run") {
      options.firstRun = true;
      FirstRuns = true;
      continue;
    }
    if (option == "--no-syscalls") {
      options.countSystemCalls = false;
      continue;
    }
    if (at + 1 >= argc) {
      throw std::invalid_argument("unknown option or missing value: " + std::string(option));
    }
    const std::string_view value = argv[++at];
    const auto placeOrNone = [](std::string_view text) -> std::optional<fs::path> {
      if (text == "none") return std::nullopt;
      return fs::path(text);
    };
    if (option == "--runs") {
      options.runs = parseCount(option, value, 1, 1000);
    } else if (option == "--reviews") {
      options.reviews = parseCount(option, value, 1, 5000);
    } else if (option == "--disk") {
      options.disk = placeOrNone(value);
    } else if (option == "--tmpfs") {
      options.tmpfs = placeOrNone(value);
    } else if (option == "--ce-sort") {
      CeSort.path = argv[at];
    } else if (option == "--against") {
      OtherCeSort.path = argv[at];
    } else {
      throw std::invalid_argument("unknown option " + std::string(option));
    }
  }
  return options;
}

std::string kib(long value) { return std::to_string(value) + " KiB"; }

void printCase(const CaseFigures& figures) {
  const Shape& shape = *figures.shape;
  for (std::size_t at = 0; at < figures.programs.size(); ++at) {
    const Series& series = figures.series[at];
    const auto [low, high] =
        std::minmax_element(series.milliseconds.begin(), series.milliseconds.end());
    std::string calls = "-";
    if (series.systemCalls) calls = std::to_string(series.systemCalls->total);
    std::printf("%-6s %-9s %-16s %8.2f ms %8.2f-%-8.2f %9ld %9s\n", figures.fileSystem.c_str(),
                shape.name, figures.programs[at].label, median(series.milliseconds), *low, *high,
                series.peakKiB, calls.c_str());
  }
  const double ratio = figures.medianRatioOver(shape.floor);
  const double goal = goalOf(shape, figures.fileSystem);
  std::printf("%-6s %-9s ce-sort / %s %.2f (goal <= %.2f: %s)", figures.fileSystem.c_str(),
              shape.name, shape.floor.label, ratio, goal, ratio <= goal ? "met" : "over");
  if (shape.rewrites) {
    std::printf(", ce-sort / streaming floor %.2f", figures.medianRatioOver(StreamingFloor));
  }
  const long peak = figures.of(CeSort).peakKiB;
  std::printf("; ce-sort's peak RSS %ld KiB (goal <= %ld: %s)\n", peak, PeakMemoryGoalKiB,
              peak <= PeakMemoryGoalKiB ? "met" : "over");
  if (figures.has(OtherCeSort)) {
    std::printf("%-6s %-9s other ce-sort / %s %.2f; ce-sort / other ce-sort %.2f\n",
                figures.fileSystem.c_str(), shape.name, shape.floor.label,
                figures.medianRatioOver(shape.floor, OtherCeSort),
                figures.medianRatioOver(OtherCeSort));
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The table for the README's "Speed and memory".
void printMarkdownTable(const std::vector<CaseFigures>& cases, int runs, bool cold) {
  std::printf("Markdown (medians of %d interleaved rounds%s):\n\n", runs, cold ? ", cold" : "");
  std::printf(
      "| file system | shape | ce-sort | floor | ce-sort / floor | goal "
      "| ce-sort / streaming floor | peak RSS ce-sort / floor | system calls ce-sort / floor |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const CaseFigures& figures : cases) {
    const Shape& shape = *figures.shape;
    const Series& ceSort = figures.of(CeSort);
    const Series& floor = figures.of(shape.floor);
    std::string streaming = "-";
    if (shape.rewrites) {
      char text[16];
      std::snprintf(text, sizeof text, "%.2f", figures.medianRatioOver(StreamingFloor));
      streaming = text;
    }
    std::string calls = "-";
    if (ceSort.systemCalls && floor.systemCalls) {
      calls = std::to_string(ceSort.systemCalls->total) + " / " +
              std::to_string(floor.systemCalls->total);
    }
    std::printf("| %s | %s | %.1f ms | %s %.1f ms | %.2f | <= %.2f | %s | %s / %s | %s |\n",
                figures.fileSystem.c_str(), shape.name, median(ceSort.milliseconds),
                shape.floor.label, median(floor.milliseconds), figures.medianRatioOver(shape.floor),
                goalOf(shape, figures.fileSystem), streaming.c_str(), kib(ceSort.peakKiB).c_str(),
                kib(floor.peakKiB).c_str(), calls.c_str());
  }
  std::printf("\n");
}

void printSystemCalls(const std::vector<CaseFigures>& cases) {
  std::set<std::string> shown;  // a shape's calls, once: the first place's
  for (const CaseFigures& figures : cases) {
    if (!shown.insert(figures.shape->name).second) continue;
    if (shown.size() == 1) {
      std::printf("System calls, one untimed run each under strace -f -c (on %s):\n",
                  figures.fileSystem.c_str());
    }
    for (std::size_t at = 0; at < figures.programs.size(); ++at) {
      const std::optional<SystemCalls>& counted = figures.series[at].systemCalls;
      if (!counted) continue;
      std::string list;
      for (const auto& [name, calls] : counted->calls) {
        list += (list.empty() ? "" : ", ") + name + " " + std::to_string(calls);
      }
      std::printf("  %-9s %-16s %5ld: %s\n", figures.shape->name, figures.programs[at].label,
                  counted->total, list.c_str());
    }
  }
}

// The dry run (ce-sort -n) and ce-inspect on one database of each shape, in
// rounds as the runs are: neither changes the database, so one serves all
// rounds; figures beside the run's own, whose bound (4 MiB) they keep too.
struct PlanFigures {
  const Shape* shape = nullptr;
  std::string fileSystem;
  Series dryRun;
  Series inspect;
};

constexpr const char* PlanPrograms[] = {"ce-sort -n", "ce-inspect"};

PlanFigures measurePlans(const Shape& shape, const Place& place, const Options& options) {
  PlanFigures figures;
  figures.shape = &shape;
  figures.fileSystem = place.fileSystem;
  const fs::path database = place.directory / shape.name;
  makeDatabase(database, shape, options.reviews);
  const std::vector<std::string> commands[] = {{CeSort.path, "-n", database.string()},
                                               {InspectBinary, database.string()}};
  Series* const series[] = {&figures.dryRun, &figures.inspect};
  for (int round = -1; round < options.runs; ++round) {
    for (std::size_t turn = 0; turn < 2; ++turn) {
      const std::size_t at = (static_cast<std::size_t>(round + 1) + turn) % 2;
      const Launch run = launch(commands[at], database);
      // ce-inspect says 1 for a database that needs sorting.
      if (run.exitStatus != 0 && !(at == 1 && run.exitStatus == 1)) {
        throw std::runtime_error(std::string(PlanPrograms[at]) + " ended with status " +
                                 std::to_string(run.exitStatus) + " on the " + shape.name +
                                 " database");
      }
      if (round < 0) continue;  // untimed, as the cases' first runs are
      series[at]->milliseconds.push_back(run.milliseconds);
      series[at]->peakKiB = std::max(series[at]->peakKiB, run.peakKiB);
    }
  }
  checkOnlyDatabaseFiles(database, "the dry run and ce-inspect");
  fs::remove_all(database);
  return figures;
}

// Beside the cases' figures of the same place and shape: each over the run.
void printPlans(const std::vector<PlanFigures>& plans, const std::vector<CaseFigures>& cases) {
  std::printf("The dry run and ce-inspect (medians; / ce-sort: over the run's median):\n\n");
  std::printf(
      "| file system | shape | ce-sort -n | / ce-sort | ce-inspect | / ce-sort "
      "| peak RSS ce-sort -n / ce-inspect |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (const PlanFigures& figures : plans) {
    double run = 0;
    for (const CaseFigures& of : cases) {
      if (of.shape == figures.shape && of.fileSystem == figures.fileSystem) {
        run = median(of.of(CeSort).milliseconds);
      }
    }
    const double dryRun = median(figures.dryRun.milliseconds);
    const double inspect = median(figures.inspect.milliseconds);
    std::printf("| %s | %s | %.1f ms | %.2f | %.1f ms | %.2f | %s / %s |\n",
                figures.fileSystem.c_str(), figures.shape->name, dryRun, dryRun / run, inspect,
                inspect / run, kib(figures.dryRun.peakKiB).c_str(),
                kib(figures.inspect.peakKiB).c_str());
  }
  std::printf("\n");
}

// The load average of the last minute, which says how quiet the machine was.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute;
  if (!(in >> oneMinute)) return "unknown";
  return oneMinute;
}

struct RemoveOnExit {
  std::vector<fs::path> paths;
  ~RemoveOnExit() {
    for (const fs::path& path : paths) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }
};

int benchMain(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  std::optional<std::string> strace;
  if (options.countSystemCalls) {
    strace = findOnPath("strace");
    if (!strace) std::fputs("ce_sort_bench: no strace on PATH: no system calls counted\n", stderr);
  }

  RemoveOnExit removeOnExit;
  std::vector<Place> places;
  for (const std::optional<fs::path>& where : {options.disk, options.tmpfs}) {
    if (!where) continue;
    std::string pattern = (*where / "ce-sort-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      failWithErrno("make a directory in " + where->string());
    }
    removeOnExit.paths.emplace_back(pattern);
    places.push_back({fileSystemName(pattern), pattern});
  }
  if (places.empty()) throw std::invalid_argument("--disk and --tmpfs are both none");

  // The floor of every peak-memory figure: a program that does nothing,
  // started the same way.
  const Launch idle = launch({"/bin/true"}, places.front().directory);
  std::printf("ce-sort against the floors: %d reviews, %d rounds per case%s\n", options.reviews,
              options.runs, options.cold ? ", database files cold (--cold)" : "");
  for (const Place& place : places) {
    std::printf("  %s: %s\n", place.fileSystem.c_str(), place.directory.c_str());
  }
  std::printf("peak RSS of /bin/true started the same way: %ld KiB; load average %s\n\n",
              idle.peakKiB, loadAverage().c_str());
  std::printf("%-6s %-9s %-16s %11s %-17s %9s %9s\n", "fs", "shape", "program", "median",
              "min-max ms", "peak KiB", "syscalls");
  std::fflush(stdout);

  std::vector<CaseFigures> cases;
  std::vector<PlanFigures> plans;
  for (const Place& place : places) {
    for (const Shape& shape : Shapes) {
      cases.push_back(measureCase(shape, place, options, strace));
      printCase(cases.back());
      plans.push_back(measurePlans(shape, place, options));
    }
  }
  std::printf("load average at the end: %s\n", loadAverage().c_str());
  for (const Place& place : places) {
    const auto found = Drops.find(place.directory);
    if (found == Drops.end()) continue;
    const PageCacheDrops& drops = found->second;
    std::printf("cold runs on %s: %ld drops; %zu of their %zu pages left in the page cache\n",
                place.fileSystem.c_str(), drops.drops, drops.pagesLeft, drops.pages);
  }
  std::printf("\n");
  printMarkdownTable(cases, options.runs, options.cold);
  printPlans(plans, cases);
  printSystemCalls(cases);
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
