// What ce-inspect reads of a directory: the files, the work files, an
// interrupted replacement and the backups, without changing anything.
#include "inspect/database_snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspect/database_checks.h"
#include "inspect/report_printer.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/temp_directory.h"

namespace cesort::tools {
namespace {

using testing::DirectoryImage;
using testing::TempDirectory;
using testing::with;

// LATEST.CED is replaced by one slot that points to entry 1, so the slot's number lies within the
// three entries the builder makes.
DirectoryImage sortedDatabase() {
  return with(testing::database({"Alpha", "Beta", "Gamma"}), "LATEST.CED",
              testing::slot("one", testing::entryNumber(1)));
}

// The order is kept, so a comparison with the result checks the sequence of the files as well as
// their names.
std::vector<std::string> namesOf(const std::vector<FileState>& files) {
  std::vector<std::string> names;
  for (const FileState& file : files) names.push_back(file.name);
  return names;
}

TEST(DatabaseSnapshot, FindsTheFilesARunLeavesBesideTheDatabase) {
  TempDirectory directory;
  testing::writeDirectory(directory.path(), sortedDatabase());
  for (const char* name : {"CE-SORT.LST", "TITLE.TMP", "REVIEW.TMP", "CE-SORT.CMT", "LATEST.BAK",
                           "REVIEW.BAK", "review.bak", "OTHER.TMP"}) {
    // The content is filler of 24 bytes, which is no whole record of any of these files; what the
    // snapshot says of them has to come from their names and sizes.
    directory.write(name, std::string(24, 'x'));
  }
  const DatabaseSnapshot snapshot = readDatabase(directory.path());
  // The expected order differs from the order of writing above. CE-SORT.CMT is not listed here but
  // sets the flag checked next, and OTHER.TMP is ignored although it ends in .TMP.
  EXPECT_EQ(snapshot.workFiles,
            (std::vector<std::string>{"REVIEW.TMP", "TITLE.TMP", "CE-SORT.LST"}));
  EXPECT_TRUE(snapshot.interruptedReplacement);
  // The lower-case review.bak does not count as a backup: names are matched with their case.
  EXPECT_EQ(namesOf(snapshot.backups), (std::vector<std::string>{"REVIEW.BAK", "LATEST.BAK"}));
  EXPECT_EQ(snapshot.backups[0].size, 24U);
  // The record length belongs to the kind of file and not to its size: 24 bytes are reported with
  // 1199 for a review backup and 77 for a slot backup, which is 72 bytes of text plus 5 of number.
  EXPECT_EQ(snapshot.backups[0].recordLength, 1199);
  EXPECT_EQ(snapshot.backups[1].recordLength, 77);
  // REVIEW.TMP and REVIEW.BAK add nothing to the count, which stays at the three reviews of the
  // database.
  EXPECT_EQ(snapshot.reviewCount, 3U);

  const TempDirectory bare;
  testing::writeDirectory(bare.path(), sortedDatabase());
  const DatabaseSnapshot plain = readDatabase(bare.path());
  EXPECT_TRUE(plain.workFiles.empty());
  EXPECT_FALSE(plain.interruptedReplacement);
  EXPECT_TRUE(plain.backups.empty());
}

TEST(DatabaseSnapshot, ReadsSlotsAsCeSortReadsThem) {
  struct Case {
    std::string field;
    std::uint64_t number;
    bool cleared;
  };
  // Leading blanks are skipped and digits are taken up to the first other character. So "7    " is
  // 7 and not 70000, "  1x2" is 1, and "  x12" has no digit to start with and gives 0. A number of
  // 0 does not mean a cleared slot: five blanks are cleared, five NUL bytes are not.
  const Case cases[] = {{"    7", 7, false}, {" 5000", 5000, false},
                        {"7    ", 7, false}, {"00012", 12, false},
                        {"     ", 0, true},  {std::string(5, '\0'), 0, false},
                        {"  x12", 0, false}, {"  1x2", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string record = testing::slot("text", c.field);
    EXPECT_EQ(entryNumberOf(record), c.number);
    EXPECT_EQ(isClearedSlot(record), c.cleared);
    // The field comes back byte for byte, blanks and NULs included, not as the number read from
    // it.
    EXPECT_EQ(entryNumberField(record), c.field);
    EXPECT_EQ(entryTextField(record), testing::slot("text", c.field).substr(0, 72));
  }
}

// Everything about the directory that inspecting could change.
struct Snapshot {
  std::vector<std::string> names;
  // Holds regular files alone; a name of another kind is compared by its mode and time.
  std::map<std::string, std::optional<std::string>> bytes;
  // The permission mode and the modification time in nanoseconds. The time reveals a file
  // rewritten with the same bytes, which the contents would not.
  std::map<std::string, std::pair<unsigned, long long>> modeAndChange;

  bool operator==(const Snapshot&) const = default;
};

// Uses EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot
// stand in a function that returns one.
Snapshot snapshotOf(const TempDirectory& directory) {
  Snapshot snapshot;
  snapshot.names = directory.names();
  for (const std::string& name : snapshot.names) {
    struct stat status {};
    const std::string path = (directory.path() / name).string();
    // lstat describes a symbolic link itself rather than its target.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    snapshot.modeAndChange[name] = {directory.mode(name),
                                    status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec};
    if (S_ISREG(status.st_mode)) snapshot.bytes[name] = directory.read(name);
  }
  return snapshot;
}

TEST(DatabaseSnapshot, InspectingNeverChangesTheDirectory) {
  struct Case {
    const char* name;
    DirectoryImage files;
  };
  // The last case builds up from the innermost call outwards. Its TITLE.CED holds two titles out
  // of order and one stray byte, so the file does not end on a record boundary.
  const std::vector<Case> cases = {
      {"sorted", sortedDatabase()},
      {"nothing at all", {}},
      {"only a review file", {{"REVIEW.CED", std::string(2 * testing::ReviewBytes, 'r')}}},
      {"work files, fragments, an interrupted replacement and backups",
       with(with(with(with(sortedDatabase(), "REVIEW.TMP", "partial"), "TITLE.CED",
                      testing::title("Beta") + testing::title("Alpha") + "x"),
                 "CE-SORT.CMT", "x"),
            "TITLE.BAK", "old")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory directory;
    testing::writeDirectory(directory.path(), c.files);
    const Snapshot before = snapshotOf(directory);
    const DatabaseSnapshot snapshot = readDatabase(directory.path());
    std::ostringstream out;
    // Checking and printing happen between the two snapshots too, so a write by any of the three
    // steps would show.
    printReport(out, snapshot, checkDatabase(snapshot), {.rowLimit = std::nullopt});
    EXPECT_EQ(snapshotOf(directory), before);
  }
}

// Of a file of any length only the records shown and those a check needs
// are read: the first rows, the titles of the reviews counted, slots 1 to
// 10; never more than the most records a count can be. The rest is neither
// shown nor taken for missing.
TEST(DatabaseSnapshot, ReadsOfALongFileTheRecordsShownAndChecked) {
  TempDirectory directory;
  testing::writeDirectory(directory.path(), sortedDatabase());
  // Must stay above MostRecordsRead, or the last report would have no records left to mention.
  constexpr std::uint64_t Records = 40000;
  for (const auto& [name, length] : {std::pair{"INDEX.CED", testing::IndexBytes},
                                     {"TITLE.CED", testing::TitleBytes},
                                     {"LATEST.CED", testing::SlotBytes}}) {
    // Growing a file keeps its start and fills the rest with zero bytes, so the first title is
    // still Alpha. REVIEW.CED is not resized, which keeps the review count at 3.
    std::filesystem::resize_file(directory.path() / name, Records * length);
  }
  struct Case {
    std::uint64_t rowsShown;
    std::uint64_t index, titles, slots;
  };
  // Each count is the larger of the rows shown and what the checks need. With 2 rows the index
  // needs no more than 2, the titles 3 for the reviews and the slots 10; with 20 rows the request
  // exceeds all of these.
  const Case cases[] = {
      {2, 2, 3, 10},                                                         // 3 reviews counted
      {20, 20, 20, 20},                                                      // the default
      {MostRecordsRead, MostRecordsRead, MostRecordsRead, MostRecordsRead},  // --all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowsShown);
    const DatabaseSnapshot snapshot = readDatabase(directory.path(), c.rowsShown);
    // The size is that of the whole file, although the bytes hold just its beginning.
    EXPECT_EQ(snapshot.index.size, Records * testing::IndexBytes);
    EXPECT_EQ(snapshot.index.bytes.size(), c.index * testing::IndexBytes);
    EXPECT_EQ(snapshot.title.bytes.size(), c.titles * testing::TitleBytes);
    EXPECT_EQ(snapshot.latest.bytes.size(), c.slots * testing::SlotBytes);
    EXPECT_EQ(snapshot.titleOf(1), testing::title("Alpha"));
  }

  const DatabaseSnapshot all = readDatabase(directory.path());
  std::ostringstream out;
  printReport(out, all, checkDatabase(all), {.rowLimit = std::nullopt});
  const std::string report = out.str();
  EXPECT_EQ(report.find("(missing)"), std::string::npos);
  EXPECT_NE(report.find("(" + std::to_string(Records - MostRecordsRead) +
                        " more records not shown: ce-inspect reads no more of a file)"),
            std::string::npos)
      << report.substr(report.size() - 2000);
}

TEST(DatabaseSnapshot, ANameThatIsNotAFileIsReportedNotRead) {
  TempDirectory directory;
  testing::writeDirectory(directory.path(), sortedDatabase());
  // The file has to go first, since a directory cannot be created over it.
  std::filesystem::remove(directory.path() / "TITLE.CED");
  std::filesystem::create_directory(directory.path() / "TITLE.CED");
  // A blocking open of a FIFO for reading waits for a writer, and none comes here: a reader that
  // opened INDEX.CED that way would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((directory.path() / "INDEX.CED.fifo").c_str(), 0600), 0);
  std::filesystem::remove(directory.path() / "INDEX.CED");
  std::filesystem::rename(directory.path() / "INDEX.CED.fifo", directory.path() / "INDEX.CED");
  const DatabaseSnapshot snapshot = readDatabase(directory.path());
  EXPECT_EQ(snapshot.title.problem, "not a regular file");
  EXPECT_EQ(snapshot.index.problem, "not a regular file");
  const std::vector<CheckResult> checks = checkDatabase(snapshot);
  const CheckResult& present = resultOf(checks, CheckId::FilesPresent);
  EXPECT_EQ(present.status, CheckStatus::Failed);
  EXPECT_NE(present.verdict.find("TITLE.CED cannot be read"), std::string::npos);
}

TEST(DatabaseSnapshot, ADirectoryThatCannotBeLookedIntoIsAnErrorAndStaysAsItIs) {
  TempDirectory directory;
  directory.write("plain", "not a directory");
  // One name does not exist and the other is a regular file; both must throw.
  for (const char* name : {"absent", "plain"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(readDatabase(directory.path() / name), std::runtime_error);
  }
  // The failed look at "absent" must not have created it.
  EXPECT_EQ(directory.names(), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace cesort::tools
