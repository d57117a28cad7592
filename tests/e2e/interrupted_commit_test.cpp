// The real program meets a commit an earlier run left: killed at one of its
// renames, then the database edited by another program, or the commit's
// files planted by another user, or the record unreadable for a moment.
// Every case ends with a plain run and the database compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;
using testing::logRecord;

constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr uid_t Owner = 1000;
constexpr uid_t Nobody = 65534;

DirectoryImage database() {
  DirectoryImage image =
      testing::database({"Mango", "Kiwi", "", "Apple", "Zucchini", "Banana", "Fig"});
  std::string latest;
  for (int n : {3, 1, 7}) latest += testing::slot("entry", testing::entryNumber(n));
  image["LATEST.CED"] = latest;
  return image;
}

class InterruptedCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
    testing::resetDirectory(dir(), database());
  }

  const std::filesystem::path& dir() const { return directory_.path(); }

  // A run killed at its nth rename: the commit record and the work files
  // left, n - 1 files renamed.
  void killAtRename(int nth) {
    const testing::ProgramResult cut = testing::runProgram(
        testing::StracePath,
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat", "-e",
         "inject=renameat:signal=SIGKILL:when=" + std::to_string(nth), "--", CE_SORT_BINARY},
        dir(), testing::tracedEnvironment());
    ASSERT_NE(cut.exitStatus, 0);
    ASSERT_TRUE(std::filesystem::exists(dir() / "CE-SORT.CMT"));
  }

  // What another program does: one more review, at the end of each of the
  // three parallel files.
  DirectoryImage appendAReview() const {
    DirectoryImage files = testing::readDirectory(dir());
    files["REVIEW.CED"] += testing::review(42);
    files["INDEX.CED"] += testing::indexRecord(42);
    files["TITLE.CED"] += testing::title("Added later");
    for (const std::string& name : testing::ParallelFiles) {
      testing::writeDirectory(dir(), {{name, files.at(name)}});
    }
    return files;
  }

  testing::ProgramResult run(const std::vector<std::string>& arguments = {}) const {
    return testing::runProgram(CE_SORT_BINARY, arguments, dir());
  }

  testing::TempDirectory directory_;
};

// Killed at the first rename, then a review added: nothing was renamed, so
// the commit is given up and the database, new review and all, sorted.
TEST_F(InterruptedCommitTest, AReviewAddedAfterAKillBeforeAnyRenameIsSortedIn) {
  killAtRename(1);
  DirectoryImage edited = appendAReview();
  const testing::ProgramResult inspected =
      testing::runProgram(CE_INSPECT_BINARY, {dir().string()}, dir());
  EXPECT_NE(inspected.out.find("the next ce-sort run gives it up and sorts the database as it now "
                               "is"),
            std::string::npos)
      << inspected.out;
  for (const std::string& name : testing::TransientFiles) edited.erase(name);

  const testing::ProgramResult result = run({"-v"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("\nabandoned an interrupted replacement: REVIEW.CED changed since; "
                            "sorted 7 reviews"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(
      testing::describeDifference(testing::expectedAfterRun(edited), testing::readDirectory(dir())),
      "");
}

// Killed at the second rename, then INDEX.CED, not yet renamed, edited:
// some of the commit is made and the rest cannot follow. The run fails with
// code 13, says which file, and changes nothing, every time.
TEST_F(InterruptedCommitTest, AnEditAfterSomeRenamesStopsTheRunAndChangesNothing) {
  killAtRename(2);
  DirectoryImage found = testing::readDirectory(dir());
  // The killed run's lock file, which the next run takes and removes.
  found.erase(std::string(base::LockFileName));
  found["INDEX.CED"][0] = 'Z';
  testing::writeDirectory(dir(), {{"INDEX.CED", found.at("INDEX.CED")}});

  // ce-inspect says so before any run, and what to do.
  const testing::ProgramResult inspected =
      testing::runProgram(CE_INSPECT_BINARY, {dir().string()}, dir());
  EXPECT_EQ(inspected.exitStatus, 3);
  EXPECT_NE(inspected.out.find("INDEX.CED changed since: the interrupted replacement cannot be "
                               "finished: every ce-sort run fails with code 13"),
            std::string::npos)
      << inspected.out;

  for (int attempt = 0; attempt < 2; ++attempt) {
    const testing::ProgramResult result = run({"-v"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Error 13 in line 845: INDEX.CED changed since"), std::string::npos)
        << result.err;
    DirectoryImage expected = found;
    for (int logged = 0; logged <= attempt; ++logged) {
      expected["CE-SORT.ERR"] += logRecord(13, 845);
    }
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(dir())), "");
  }
}

// The commit record cannot be opened for a moment (EACCES, EMFILE): the
// run fails, removes nothing, and the next run finishes the commit exactly.
TEST_F(InterruptedCommitTest, ARecordThatCannotBeReadCostsNothing) {
  const DirectoryImage sorted = testing::expectedAfterRun(database());
  for (const char* error : {"EACCES", "EMFILE", "EIO"}) {
    SCOPED_TRACE(error);
    testing::resetDirectory(dir(), database());
    killAtRename(1);
    DirectoryImage found = testing::readDirectory(dir());
    found.erase(std::string(base::LockFileName));
    const testing::ProgramResult refused = testing::runProgram(
        testing::StracePath,
        {"-f", "-qq", "-o", "/dev/null", "-P", "CE-SORT.CMT", "-e", "trace=openat", "-e",
         std::string("inject=openat:error=") + error + ":when=1", "--", CE_SORT_BINARY},
        dir(), testing::tracedEnvironment());
    EXPECT_EQ(refused.exitStatus, 1);
    DirectoryImage expected = found;
    expected["CE-SORT.ERR"] = logRecord(2, 845);
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(dir())), "");

    EXPECT_EQ(run().exitStatus, 0);
    DirectoryImage finished = sorted;
    finished["CE-SORT.ERR"] = logRecord(2, 845);
    EXPECT_EQ(testing::describeDifference(finished, testing::readDirectory(dir())), "");
  }
}

// In a sticky directory anyone may write, another user plants a commit
// record and work files of their own (made from a real interrupted run, so
// that every checksum is right): neither the owner's run nor root's acts on
// them; the database stays the owner's, byte for byte.
TEST_F(InterruptedCommitTest, ACommitPlantedByAnotherUserIsNeverObeyed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as three users";
  if (access(Setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  ASSERT_EQ(chmod(dir().c_str(), 01777), 0);
  const DirectoryImage owned = database();
  // The attacker's files: a real commit of a sort of the same database,
  // made elsewhere and copied in under the attacker's name, writable by all.
  killAtRename(1);
  const DirectoryImage planted = testing::readDirectory(dir());
  testing::resetDirectory(dir(), owned);
  for (const auto& [name, bytes] : owned) {
    ASSERT_EQ(chown((dir() / name).c_str(), Owner, Owner), 0);
  }
  for (const std::string& name : testing::TransientFiles) {
    if (!planted.contains(name)) continue;
    testing::writeDirectory(dir(), {{name, planted.at(name)}});
    ASSERT_EQ(chown((dir() / name).c_str(), Nobody, Nobody), 0);
    ASSERT_EQ(chmod((dir() / name).c_str(), 0666), 0);
  }
  const DirectoryImage found = testing::readDirectory(dir());

  const testing::ProgramResult asOwner = testing::runProgram(
      Setpriv, {"--reuid=1000", "--regid=1000", "--clear-groups", "--", CE_SORT_BINARY, "-v"},
      dir());
  EXPECT_EQ(asOwner.exitStatus, 1);
  EXPECT_NE(asOwner.err.find("Error 18 in line 845"), std::string::npos) << asOwner.err;
  const testing::ProgramResult asRoot = run({"-v"});
  EXPECT_EQ(asRoot.exitStatus, 1);
  EXPECT_NE(asRoot.err.find("Error 18 in line 845"), std::string::npos) << asRoot.err;
  DirectoryImage expected = found;
  expected["CE-SORT.ERR"] = logRecord(18, 845) + logRecord(18, 845);
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(dir())), "");

  // The owner removes what was planted; the next run sorts their database.
  for (const std::string& name : testing::TransientFiles) std::filesystem::remove(dir() / name);
  EXPECT_EQ(run().exitStatus, 0);
  DirectoryImage sorted = testing::expectedAfterRun(owned);
  sorted["CE-SORT.ERR"] = expected["CE-SORT.ERR"];
  EXPECT_EQ(testing::describeDifference(sorted, testing::readDirectory(dir())), "");
  struct stat status {};
  ASSERT_EQ(stat((dir() / "REVIEW.CED").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, Owner);
}

}  // namespace
}  // namespace cesort::e2e
