// The lock file where REVIEW.CED or the directory carries a POSIX ACL: the
// lock file lets open it exactly the users who may write REVIEW.CED, whatever
// the ACL's mask shows in the group bits and whatever entries a default ACL
// of the directory would give a new file. Run as root, with a user (nobody)
// as the one the ACL names, on a database in order (a sort would replace
// REVIEW.CED, ACL and all); skipped where setfacl, setpriv or ACLs are
// missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort {
namespace {

namespace fs = std::filesystem;

constexpr const char* Setfacl = "/usr/bin/setfacl";
constexpr const char* Getfacl = "/usr/bin/getfacl";
constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr const char* Flock = "/usr/bin/flock";
constexpr const char* NobodyId = "65534";

struct AclCase : testing::NamedCase {
  // setfacl's arguments for REVIEW.CED, and for the directory (empty: none).
  std::vector<std::string> reviewAcl;
  std::vector<std::string> directoryAcl;
  // Whether nobody may then open the lock file and lock it.
  bool nobodyMayLock;
};

const AclCase AclCases[] = {
    // The mask shows as group read and write; the group may only read.
    {"AReaderByItsGroupUnderAMask", {"-m", "u:65534:r,g::r,m::rw"}, {}, false},
    {"AReaderNamedByTheAcl", {"-m", "u:65534:r"}, {}, false},
    // A default ACL would give every new file a reader's entry.
    {"AReaderTheDirectorysDefaultAclNames", {}, {"-d", "-m", "u:65534:rw"}, false},
    // A writer the ACL names may hold the lock like the owner.
    {"AWriterNamedByTheAcl", {"-m", "u:65534:rw"}, {}, true},
};

class LockAclTest : public ::testing::TestWithParam<AclCase> {};

int run(const std::vector<std::string>& command, const fs::path& directory) {
  const std::vector<std::string> arguments(command.begin() + 1, command.end());
  return testing::runProgram(command.front(), arguments, directory).exitStatus;
}

TEST_P(LockAclTest, OnlyWritersOfTheReviewFileMayOpenTheLockFile) {
  const AclCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as nobody";
  for (const char* tool : {Setfacl, Getfacl, Setpriv, Flock}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  const testing::TempDirectory directory;
  const fs::path db = directory.path();
  fs::permissions(db, fs::perms(0755));
  testing::writeDirectory(db, testing::database({"Alpha", "Bravo", "Charlie"}));
  std::vector<std::string> review = {Setfacl};
  review.insert(review.end(), c.reviewAcl.begin(), c.reviewAcl.end());
  review.push_back("REVIEW.CED");
  if (!c.reviewAcl.empty() && run(review, db) != 0) GTEST_SKIP() << "no ACLs here";
  std::vector<std::string> folder = {Setfacl};
  folder.insert(folder.end(), c.directoryAcl.begin(), c.directoryAcl.end());
  folder.push_back(".");
  if (!c.directoryAcl.empty() && run(folder, db) != 0) GTEST_SKIP() << "no ACLs here";

  const testing::ProgramResult sorted = testing::runProgram(CE_SORT_BINARY, {}, db);
  ASSERT_EQ(sorted.exitStatus, 0) << sorted.err;
  ASSERT_TRUE(fs::exists(db / "CE-SORT.LCK"));
  const testing::ProgramResult acl =
      testing::runProgram(Getfacl, {"--omit-header", "--numeric", "CE-SORT.LCK"}, db);
  EXPECT_EQ(acl.out.find(std::string("user:") + NobodyId + ":rw") != std::string::npos,
            c.nobodyMayLock)
      << acl.out;
  // The lock as nobody would take it: open the file, and flock it.
  const int nobody = run({Setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", Flock,
                          "--nonblock", "CE-SORT.LCK", "/bin/true"},
                         db);
  EXPECT_EQ(nobody == 0, c.nobodyMayLock) << "flock as nobody: " << nobody;
  // The next run takes the lock file as it is.
  const struct stat before = [&] {
    struct stat status {};
    lstat((db / "CE-SORT.LCK").c_str(), &status);
    return status;
  }();
  ASSERT_EQ(testing::runProgram(CE_SORT_BINARY, {}, db).exitStatus, 0);
  struct stat after {};
  ASSERT_EQ(lstat((db / "CE-SORT.LCK").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

INSTANTIATE_TEST_SUITE_P(Acls, LockAclTest, ::testing::ValuesIn(AclCases),
                         testing::caseName<AclCase>);

}  // namespace
}  // namespace cesort
