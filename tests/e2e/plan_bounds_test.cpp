// The dry run and ce-inspect within a run's bounds: on 5000 reviews they
// hold what a run holds, not the files a run writes, and ce-inspect reads of
// a sparse INDEX.CED or TITLE.CED of 20 GiB what it reads of a real one of
// 5000 records, holding no more for it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

constexpr long MiBInKiB = 1024;

// A sample database of ce-mkdb's in directory/name.
fs::path makeDatabase(const testing::TempDirectory& directory, const std::string& name,
                      const Arguments& options) {
  Arguments arguments = options;
  arguments.push_back(name);
  const testing::ProgramResult made =
      testing::runProgram(CE_MKDB_BINARY, arguments, directory.path());
  if (made.exitStatus != 0) throw std::runtime_error("ce-mkdb: " + made.err);
  return directory.path() / name;
}

// The bytes the program read (read, pread64, readv, preadv, preadv2) of the
// files in database, as strace counts what each call returned.
std::uint64_t bytesRead(const std::string& binary, const fs::path& database,
                        const fs::path& trace) {
  const Arguments traced = {"-f", "-y",           "-e",   "trace=read,pread64,readv,preadv,preadv2",
                            "-o", trace.string(), binary, database.string()};
  const testing::ProgramResult result = testing::runProgram(
      testing::StracePath, traced, database.parent_path(), testing::tracedEnvironment());
  if (result.exitStatus > 1) throw std::runtime_error("traced: " + result.out + result.err);
  std::ifstream lines(trace);
  // strace -y names each descriptor's file: "pread64(5</dir/INDEX.CED>, ...) = 60000".
  static const std::regex call(R"(^\d+ +[a-z0-9]+\(\d+<([^>]*)>.* = (\d+)$)");
  const std::string inDatabase = fs::canonical(database).string() + "/";
  std::uint64_t total = 0;
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, match, call) && match[1].str().starts_with(inDatabase)) {
      total += std::stoull(match[2].str());
    }
  }
  return total;
}

// Where the first hole of a file starts: a file system keeps data by
// blocks, and a file made longer by a hole keeps as data the rest of the
// block its bytes end in.
std::uint64_t dataEnd(const fs::path& path) {
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) throw std::runtime_error("cannot open " + path.string());
  const off_t hole = ::lseek(file, 0, SEEK_HOLE);
  ::close(file);
  return static_cast<std::uint64_t>(hole);
}

// ce-sort -n and ce-inspect on 5000 unsorted reviews hold no more than 4 MiB
// beyond what each holds on a database of 20: the run's tables and windows,
// never a copy of the files the run would write.
TEST(PlanBoundsTest, TheDryRunAndInspectOnFiveThousandReviewsHoldWhatARunHolds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's resident set is its own";
#endif
  const testing::TempDirectory directory;
  const fs::path small = makeDatabase(directory, "small", {"--reviews", "20"});
  const fs::path large =
      makeDatabase(directory, "large", {"--reviews", "5000", "--order", "random"});
  struct Case {
    const char* binary;
    Arguments options;
  };
  const Case cases[] = {
      {CE_SORT_BINARY, {"-n"}}, {CE_SORT_BINARY, {"-n", "-b"}}, {CE_INSPECT_BINARY, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binary) + " " + ::testing::PrintToString(c.options));
    const auto measure = [&](const fs::path& database) {
      Arguments arguments = c.options;
      arguments.push_back(database.string());
      return testing::runMeasured(c.binary, arguments, directory.path(), 0);
    };
    const testing::MeasuredRun onSmall = measure(small);
    const testing::MeasuredRun onLarge = measure(large);
    EXPECT_LE(onSmall.exitStatus, 1);
    EXPECT_LE(onLarge.exitStatus, 1);
    EXPECT_LE(onLarge.peakKilobytes, onSmall.peakKilobytes + 4 * MiBInKiB)
        << "on 20 reviews " << onSmall.peakKilobytes << " KiB";
  }
}

// A sparse INDEX.CED or TITLE.CED of 20 GiB beside 5000 reviews: ce-inspect
// reads of it what it reads of one of 5000 records (the records shown and
// checked, and what its plans read as the runs do: the records counted, and
// with -b the staged backup's data, which the holes are not), and holds no
// more than one piece of a file's digest more for it.
TEST(PlanBoundsTest, InspectReadsOfASparseFileWhatItReadsOfARealOne) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  constexpr std::uintmax_t Sparse = std::uintmax_t{20} << 30;
  const testing::TempDirectory directory;
  const fs::path real = makeDatabase(directory, "real", {"--reviews", "5000"});
  const std::uint64_t ofReal = bytesRead(CE_INSPECT_BINARY, real, directory.path() / "r");
#if !defined(__SANITIZE_ADDRESS__)
  const testing::MeasuredRun onReal =
      testing::runMeasured(CE_INSPECT_BINARY, {real.string()}, directory.path(), 0);
#endif
  for (const char* name : {"INDEX.CED", "TITLE.CED"}) {
    SCOPED_TRACE(name);
    const fs::path sparse =
        makeDatabase(directory, std::string("sparse-") + name, {"--reviews", "5000"});
    const std::uint64_t realLength = fs::file_size(real / name);
    EXPECT_GE(ofReal, realLength);
    fs::resize_file(sparse / name, Sparse);
    const std::uint64_t blockRest = dataEnd(sparse / name) - realLength;
    if (blockRest >= std::uint64_t{1} << 20) GTEST_SKIP() << "the file system here keeps no holes";

    const std::uint64_t ofSparse = bytesRead(CE_INSPECT_BINARY, sparse, directory.path() / "s");
    EXPECT_LE(ofSparse, ofReal + blockRest) << "of a real one " << ofReal << " bytes";
#if !defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's resident set is its own.
    const testing::MeasuredRun onSparse =
        testing::runMeasured(CE_INSPECT_BINARY, {sparse.string()}, directory.path(), 0);
    EXPECT_EQ(onSparse.exitStatus, 1) << "needs sorting: the run cuts it to size";
    EXPECT_LE(onSparse.peakKilobytes, onReal.peakKilobytes + MiBInKiB)
        << "on a real one " << onReal.peakKilobytes << " KiB";
#endif
  }
}

}  // namespace
}  // namespace cesort::e2e
