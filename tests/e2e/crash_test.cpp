// The real program killed at each of its system calls, a latest list it
// may not write, a disk that fills, and a log of more records than a 32-bit
// number counts: the set of database files is always wholly old or wholly
// new as the next run sees it, and every failure leaves its record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;
using testing::logRecord;

constexpr const char* Strace = "/usr/bin/strace";
constexpr const char* Setpriv = "/usr/bin/setpriv";

// A traced program cannot run LeakSanitizer.
std::vector<std::string> tracedEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

// Some reviews out of order, one blank-titled, and a latest list naming them.
DirectoryImage smallDatabase() {
  DirectoryImage image = testing::database(
      {"Mango", "Kiwi", "", "Apple", "Zucchini", "Banana", "Fig", "Cherry", "Date", "Lemon"});
  std::string latest;
  for (int n : {3, 1, 10, 2, 7}) latest += testing::slot("entry", testing::entryNumber(n));
  image["LATEST.CED"] = latest;
  image["NOTES.TXT"] = "kept\n";
  return image;
}
// The run's system calls from the lock on (the first that names the lock
// file), each as its name and which call of that name it is (from 1).
std::vector<std::pair<std::string, int>> systemCallsOfARun(const std::filesystem::path& dir) {
  const std::filesystem::path trace = dir.parent_path() / (dir.filename().string() + ".trace");
  testing::runProgram(Strace, {"-f", "-qq", "-o", trace.string(), "--", CE_SORT_BINARY}, dir,
                      tracedEnvironment());
  std::ifstream in(trace);
  const std::regex call(R"(^(?:\d+\s+)?([a-z0-9_]+)\()");
  std::vector<std::pair<std::string, int>> calls;
  std::map<std::string, int> seen;
  bool locked = false;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    const std::string name = match[1];
    const int nth = ++seen[name];
    if (name == "flock" || line.find("CE-SORT.LCK") != std::string::npos) locked = true;
    if (locked) calls.emplace_back(name, nth);
  }
  std::filesystem::remove(trace);
  return calls;
}

// SIGKILL at each system call of a rewriting run from the lock on; then a
// run as usual. After it the database is the sorted one, byte for byte:
// never a set torn between old and new files, never sorted twice. No lock
// file is ever seen without its access: a run killed before its new lock
// file had its name leaves none, one killed after leaves it whole, with the
// bits of a lock file of the user's database (0600), and never a draft.
TEST(KillSweepTest, AKilledRunNeverTearsTheSet) {
  if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  const testing::TempDirectory directory;
  const DirectoryImage before = smallDatabase();
  const DirectoryImage after = testing::expectedAfterRun(before);
  testing::resetDirectory(directory.path(), before);
  const auto calls = systemCallsOfARun(directory.path());
  ASSERT_GT(calls.size(), 20u);

  const std::filesystem::path lock = directory.path() / "CE-SORT.LCK";
  const auto expectWholeLockFile = [&] {
    struct stat status {};
    if (lstat(lock.c_str(), &status) != 0) return false;
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
    return true;
  };
  int killed = 0;
  int leftNone = 0;
  int leftWhole = 0;
  for (const auto& [name, nth] : calls) {
    SCOPED_TRACE("killed at " + name + " number " + std::to_string(nth));
    testing::resetDirectory(directory.path(), before);
    const testing::ProgramResult cut = testing::runProgram(
        Strace,
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
         "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(nth), "--", CE_SORT_BINARY},
        directory.path(), tracedEnvironment());
    if (cut.exitStatus != 0) ++killed;
    ++(expectWholeLockFile() ? leftWhole : leftNone);
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "CE-SORT.LKN"));
    const testing::ProgramResult next = testing::runProgram(CE_SORT_BINARY, {}, directory.path());
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(testing::describeDifference(after, testing::readDirectory(directory.path())), "");
    EXPECT_TRUE(expectWholeLockFile()) << "the next run kept no lock file";
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(leftNone, 0);
  EXPECT_GT(leftWhole, 0);
}

// The binary and a directory the unprivileged user owns.
class UnprivilegedTest : public ::testing::Test {
 protected:
  static constexpr uid_t Nobody = 65534;

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    if (access(Setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    if (chown(directory_.path().c_str(), Nobody, Nobody) != 0) GTEST_SKIP() << "cannot chown";
  }

  void own(const std::string& name) {
    ASSERT_EQ(chown((directory_.path() / name).c_str(), Nobody, Nobody), 0);
  }

  testing::ProgramResult runAsNobody() {
    return testing::runProgram(
        Setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", CE_SORT_BINARY},
        directory_.path());
  }

  testing::TempDirectory directory_;
};

// A latest list the run may not write fails the run before anything is
// replaced: its code and step 881, every file as it was.
TEST_F(UnprivilegedTest, AReadOnlyLatestListFailsTheRunBeforeAnythingIsReplaced) {
  DirectoryImage before = smallDatabase();
  testing::writeDirectory(directory_.path(), before);
  for (const auto& [name, bytes] : before) own(name);
  std::filesystem::permissions(directory_.path() / "LATEST.CED", std::filesystem::perms(0444),
                               std::filesystem::perm_options::replace);
  const testing::ProgramResult result = runAsNobody();
  EXPECT_EQ(result.exitStatus, 1);
  before["CE-SORT.ERR"] = logRecord(2, 881);
  EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(directory_.path())), "");
  EXPECT_EQ(directory_.mode("LATEST.CED"), 0444u);
}

// A disk that fills while the work files are written: the work files go,
// and in the room they leave the log record lands.
TEST(FullDiskTest, TheLogRecordIsWrittenOnAFullFileSystem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const testing::TempDirectory directory;
  if (mount("ce-sort-test", directory.path().c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
  }
  std::vector<std::string> titles;
  for (int n = 150; n >= 1; --n) titles.push_back("Title " + std::to_string(1000 + n));
  const DirectoryImage before = testing::database(titles);
  testing::writeDirectory(directory.path(), before);
  const testing::ProgramResult result = testing::runProgram(CE_SORT_BINARY, {}, directory.path());
  DirectoryImage expected = before;
  expected["CE-SORT.ERR"] = logRecord(4, 880);
  const DirectoryImage found = testing::readDirectory(directory.path());
  umount2(directory.path().c_str(), MNT_DETACH);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(testing::describeDifference(expected, found), "");
}

// A log of more than 2^31 records (sparse): the record goes right after the
// last one, not over an earlier one.
TEST(ErrorLogTest, ARecordGoesAfterTwoToTheThirtyOneRecords) {
  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), testing::database({"Delta", "Alpha"}));
  std::filesystem::remove(directory.path() / "INDEX.CED");
  std::filesystem::create_directory(directory.path() / "INDEX.CED");
  const std::uint64_t records = (std::uint64_t{1} << 31) + 1;
  const std::filesystem::path log = directory.path() / "CE-SORT.ERR";
  { std::ofstream create(log); }
  std::error_code error;
  std::filesystem::resize_file(log, records * 25, error);
  if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();

  EXPECT_EQ(testing::runProgram(CE_SORT_BINARY, {}, directory.path()).exitStatus, 1);
  EXPECT_EQ(std::filesystem::file_size(log), (records + 1) * 25);
  std::ifstream in(log, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(records * 25));
  std::string last(25, '\0');
  in.read(last.data(), 25);
  EXPECT_EQ(last, logRecord(2, 851));
  in.seekg(0);
  std::string first(25, 'x');
  in.read(first.data(), 25);
  EXPECT_EQ(first, std::string(25, '\0'));
}

}  // namespace
}  // namespace cesort::e2e
