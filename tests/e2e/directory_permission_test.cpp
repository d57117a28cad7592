// A directory the program may not change, or may change but not list: the
// run sorts, or fails with its record in the log, or, where no log can be
// written, with the record's text on standard error; never silently. Run as
// root, the program runs as an unprivileged user in a directory that user
// owns, since root may read and write any directory.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/directory_entries.h"
#include "support/run_program.h"
#include "support/run_user.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryImage;
using testing::logRecord;

constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr const char* LogName = "CE-SORT.ERR";

unsigned currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}

enum class Database { OutOfOrder, InOrder, None };

DirectoryImage imageOf(Database database) {
  DirectoryImage image;
  if (database == Database::None) return image;
  image = database == Database::OutOfOrder ? testing::database({"Charlie", "Bravo", "Alpha"})
                                           : testing::database({"Alpha", "Bravo", "Charlie"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(1));
  return image;
}

struct PermissionCase {
  std::string name;
  unsigned directoryMode;
  Database database;
  // A log of one record there before the run.
  bool logBefore;
  int exitStatus;
  // The record the run appends to the log; none when it writes none.
  std::optional<std::string> record;
  std::string standardError;
  bool sorted = false;
  unsigned reviewMode = 0644;
};

void PrintTo(const PermissionCase& permissionCase, std::ostream* out) {
  *out << permissionCase.name;
}

std::string caseName(const ::testing::TestParamInfo<PermissionCase>& info) {
  return info.param.name;
}

// The user the program runs as: nobody when the tests run as root, else the
// tests' own user.
using testing::giveTo;
using testing::RunUser;

class DirectoryPermissionTest : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(DirectoryPermissionTest, SortedOrLoggedOrToldNeverSilent) {
  const PermissionCase& c = GetParam();
  const RunUser user;
  if (::geteuid() == 0 && !user.switched) GTEST_SKIP() << "no user nobody to run as";
  if (::geteuid() == 0 && access(Setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";

  // root/ may be passed through by the run's user; root/bin holds a copy of
  // the program it may run, root/db is its own.
  const testing::TempDirectory root;
  fs::permissions(root.path(), fs::perms(0711));
  const fs::path bin = root.path() / "bin";
  const fs::path db = root.path() / "db";
  fs::create_directory(bin);
  fs::permissions(bin, fs::perms(0755));
  fs::copy_file(CE_SORT_BINARY, bin / "ce-sort");
  fs::permissions(bin / "ce-sort", fs::perms(0755));
  fs::create_directory(db);
  fs::permissions(db, fs::perms(0755));
  DirectoryImage image = imageOf(c.database);
  if (c.logBefore) image[LogName] = logRecord(3, 860);
  testing::writeDirectory(db, image);
  giveTo(db, user);
  for (const auto& [name, bytes] : image) giveTo(db / name, user);
  if (image.contains("REVIEW.CED")) fs::permissions(db / "REVIEW.CED", fs::perms(c.reviewMode));
  const testing::TreeImage before = testing::readTree(root.path());

  fs::permissions(db, fs::perms(c.directoryMode));
  std::string program = (bin / "ce-sort").string();
  std::vector<std::string> arguments;
  if (user.switched) {
    arguments = {"--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid),
                 "--clear-groups", "--", program};
    program = Setpriv;
  }
  const testing::ProgramResult result = testing::runProgram(program, arguments, db, {"TERM=xterm"});
  fs::permissions(db, fs::perms(0755));

  EXPECT_EQ(result.exitStatus, c.exitStatus);
  EXPECT_EQ(result.out, testing::NonTerminalScreen);
  EXPECT_EQ(result.err, c.standardError);
  testing::TreeImage expected = before;
  if (c.record) {
    testing::EntryImage& log = expected["db/CE-SORT.ERR"];
    if (!c.logBefore) log = {'f', 0666 & ~currentUmask(), ""};
    log.content += *c.record;
  }
  if (c.sorted) {
    for (const auto& [name, bytes] : testing::expectedAfterRun(image)) {
      expected["db/" + name].content = bytes;
    }
  }
  EXPECT_EQ(testing::describeTreeDifference(expected, testing::readTree(root.path())), "");
}

INSTANTIATE_TEST_SUITE_P(
    Directories, DirectoryPermissionTest,
    ::testing::Values(
        // Read-only: the database files can be opened, but no work file made.
        PermissionCase{"ReadOnlyOutOfOrderNoLog", 0500, Database::OutOfOrder, false, 1,
                       std::nullopt, "Error 2 in line 880\n"},
        PermissionCase{"ReadOnlyOutOfOrderWithALog", 0500, Database::OutOfOrder, true, 1,
                       logRecord(2, 880), ""},
        PermissionCase{"ReadOnlyInOrder", 0500, Database::InOrder, false, 0, std::nullopt, ""},
        PermissionCase{"ReadOnlyWithoutADatabase", 0500, Database::None, false, 1, std::nullopt,
                       "Error 2 in line 850\n"},
        // Search and write but no listing: every file can be opened, the log
        // among them, but the directory cannot be flushed after renames, so
        // no work file is made.
        PermissionCase{"UnlistedOutOfOrder", 0300, Database::OutOfOrder, false, 1,
                       logRecord(2, 880), ""},
        PermissionCase{"UnlistedInOrder", 0300, Database::InOrder, false, 0, std::nullopt, ""},
        PermissionCase{"UnlistedWithoutADatabase", 0300, Database::None, false, 0, std::nullopt,
                       ""},
        // Readable and writable: the run sorts, as a check on the setup.
        PermissionCase{"WritableOutOfOrder", 0700, Database::OutOfOrder, false, 0, std::nullopt, "",
                       true},
        // A review file its user may not write: the user may not change the
        // database, takes no lock and changes nothing.
        PermissionCase{"WritableWithAReadOnlyReviewFile", 0700, Database::OutOfOrder, false, 1,
                       logRecord(17, 840), "", false, 0444}),
    caseName);

}  // namespace
}  // namespace cesort::e2e
