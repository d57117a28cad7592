// The access of the database files survives a sort on real files: an access
// ACL (one that lets the user nobody write and the owning group only read,
// the mask showing as group write) and user.* extended attributes stay on
// each file, as getfacl shows them and byte for byte, with and without -b
// (the backups carry them too); where the directory's default ACL would
// give the new files an ACL the old ones lacked, they have none. And the
// error log a failing run of root's makes in another user's database is that
// user's, with REVIEW.CED's read and write bits, so that the user's own
// failing runs append to it. Skipped where setfacl, setpriv or ACLs are
// missing, or without root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort {
namespace {

namespace fs = std::filesystem;

using testing::DatabaseFiles;

constexpr const char* Setfacl = "/usr/bin/setfacl";
constexpr const char* Getfacl = "/usr/bin/getfacl";
constexpr const char* Setpriv = "/usr/bin/setpriv";
constexpr const char* Strace = "/usr/bin/strace";
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

const std::vector<std::string> BackupFiles = {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"};

testing::DirectoryImage unsorted() {
  testing::DirectoryImage image = testing::database({"Delta", "", "Alpha", "Charlie", "Bravo"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(3));
  return image;
}

// The environment of a program run under strace: LeakSanitizer, which
// cannot work under ptrace, left out.
std::vector<std::string> tracedEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

int run(const std::string& program, const std::vector<std::string>& arguments,
        const fs::path& directory) {
  return testing::runProgram(program, arguments, directory).exitStatus;
}

// The access ACL as getfacl shows it, ids as numbers.
std::string aclOf(const fs::path& file) {
  return testing::runProgram(Getfacl, {"--omit-header", "--numeric", file.filename().string()},
                             file.parent_path())
      .out;
}

// The file's user.* extended attributes, name -> value.
std::map<std::string, std::string> userAttributesOf(const fs::path& file) {
  std::map<std::string, std::string> attributes;
  std::string names(4096, '\0');
  const ssize_t length = llistxattr(file.c_str(), names.data(), names.size());
  EXPECT_GE(length, 0) << file;
  for (std::size_t at = 0; length > 0 && at < static_cast<std::size_t>(length);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    std::string value(4096, '\0');
    const ssize_t got = lgetxattr(file.c_str(), name.c_str(), value.data(), value.size());
    EXPECT_GE(got, 0) << file << " " << name;
    value.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    attributes[name] = value;
  }
  return attributes;
}

struct stat statusOf(const fs::path& file) {
  struct stat status {};
  EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
  return status;
}

struct AccessCase : testing::NamedCase {
  // setfacl's arguments for the four database files, and for the directory
  // (empty: none).
  std::vector<std::string> fileAcl;
  std::vector<std::string> directoryAcl;
  bool backups;
  // Whether the backups are copies: the old files' hard links refused
  // (strace).
  bool copies = false;
};

const AccessCase AccessCases[] = {
    {"AnAclOfANamedWriter", {"-m", "u:nobody:rw,g::r,m::rw"}, {}, false},
    {"AnAclOfANamedWriterWithBackups", {"-m", "u:nobody:rw,g::r,m::rw"}, {}, true},
    {"AnAclOfANamedWriterWithCopiedBackups", {"-m", "u:nobody:rw,g::r,m::rw"}, {}, true, true},
    {"NoAclUnderADefaultAcl", {}, {"-d", "-m", "u:nobody:rwx"}, false},
    {"NoAclUnderADefaultAclWithBackups", {}, {"-d", "-m", "u:nobody:rwx"}, true},
    {"AnAclOfItsOwnUnderADefaultAcl",
     {"-m", "u:nobody:rw,g::r,m::rw"},
     {"-d", "-m", "g:65534:rwx"},
     true},
};

class AccessKeptTest : public ::testing::TestWithParam<AccessCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to name another user in an ACL";
    for (const char* tool : {Setfacl, Getfacl}) {
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
    }
  }

  testing::TempDirectory directory_;
};

TEST_P(AccessKeptTest, EachFileKeepsItsAclAndUserAttributes) {
  const AccessCase& c = GetParam();
  const fs::path db = directory_.path();
  const testing::DirectoryImage before = unsorted();
  testing::writeDirectory(db, before);
  for (const std::string& name : DatabaseFiles) fs::permissions(db / name, fs::perms(0644));
  if (!c.fileAcl.empty()) {
    std::vector<std::string> arguments = c.fileAcl;
    arguments.insert(arguments.end(), DatabaseFiles.begin(), DatabaseFiles.end());
    if (run(Setfacl, arguments, db) != 0) GTEST_SKIP() << "no ACLs here";
  }
  if (!c.directoryAcl.empty()) {
    std::vector<std::string> arguments = c.directoryAcl;
    arguments.push_back(".");
    if (run(Setfacl, arguments, db) != 0) GTEST_SKIP() << "no ACLs here";
  }
  const std::string origin("made\0here", 9);
  if (setxattr((db / "REVIEW.CED").c_str(), "user.origin", origin.data(), origin.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
  }
  ASSERT_EQ(setxattr((db / "LATEST.CED").c_str(), "user.empty", "", 0, 0), 0);
  std::map<std::string, std::string> acls;
  std::map<std::string, std::map<std::string, std::string>> attributes;
  std::map<std::string, ino_t> inodes;
  for (const std::string& name : DatabaseFiles) {
    inodes[name] = statusOf(db / name).st_ino;
    acls[name] = aclOf(db / name);
    attributes[name] = userAttributesOf(db / name);
  }
  if (!c.fileAcl.empty()) {
    ASSERT_NE(acls["REVIEW.CED"].find("user:65534:rw-"), std::string::npos) << acls["REVIEW.CED"];
  }

  std::vector<std::string> command = {CE_SORT_BINARY};
  if (c.copies) {
    if (access(Strace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    command = {Strace, "--quiet=all",  "-o", "/dev/null",
               "-e",   "trace=linkat", "-e", "inject=linkat:error=EPERM"};
    for (const std::string& name : DatabaseFiles) command.insert(command.end(), {"-P", name});
    command.insert(command.end(), {"--", CE_SORT_BINARY});
  }
  if (c.backups) command.push_back("-b");
  const testing::ProgramResult result = testing::runProgram(
      command.front(), std::vector<std::string>(command.begin() + 1, command.end()), db,
      c.copies ? tracedEnvironment() : std::vector<std::string>{});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  testing::DirectoryImage expected = testing::expectedAfterRun(before);
  for (std::size_t i = 0; c.backups && i < DatabaseFiles.size(); ++i) {
    expected[BackupFiles[i]] = before.at(DatabaseFiles[i]);
  }
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(db)), "");
  for (std::size_t i = 0; i < DatabaseFiles.size(); ++i) {
    const std::string& name = DatabaseFiles[i];
    if (c.backups) {
      // The old file itself, or a copy of it.
      EXPECT_EQ(statusOf(db / BackupFiles[i]).st_ino == inodes[name], !c.copies) << name;
    }
    EXPECT_EQ(aclOf(db / name), acls[name]) << name;
    EXPECT_EQ(userAttributesOf(db / name), attributes[name]) << name;
    if (!c.backups) continue;
    EXPECT_EQ(aclOf(db / BackupFiles[i]), acls[name]) << BackupFiles[i];
    EXPECT_EQ(userAttributesOf(db / BackupFiles[i]), attributes[name]) << BackupFiles[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Acls, AccessKeptTest, ::testing::ValuesIn(AccessCases),
                         testing::caseName<AccessCase>);

// A call on the ACLs or attributes that fails (strace) fails the run with
// 20 at the commit's step, before anything is replaced: the database as it
// was, ACLs and all, no work file left.
TEST(AccessNotGivenTest, ACallThatFailsFailsTheRunBeforeTheCommit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to name another user in an ACL";
  for (const char* tool : {Setfacl, Getfacl, Strace}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  }
  // The call, on which file, and the fault: each as a work file takes what
  // the old file carries.
  struct Fault {
    const char* file;
    const char* call;
    const char* fault;
    const char* text;
  };
  const Fault faults[] = {
      {"REVIEW.TMP", "fsetxattr", "error=EPERM",
       "failed to change the access of REVIEW.TMP: Operation not permitted"},
      {"INDEX.CED", "flistxattr", "error=EIO",
       "failed to read the access of INDEX.CED: Input/output error"},
      {"TITLE.CED", "fgetxattr", "error=EIO",
       "failed to read the access of TITLE.CED: Input/output error"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.call) + " on " + fault.file);
    const testing::TempDirectory directory;
    const fs::path db = directory.path();
    testing::DirectoryImage before = unsorted();
    testing::writeDirectory(db, before);
    std::vector<std::string> arguments = {"-m", "u:nobody:rw,g::r,m::rw"};
    arguments.insert(arguments.end(), DatabaseFiles.begin(), DatabaseFiles.end());
    if (run(Setfacl, arguments, db) != 0) GTEST_SKIP() << "no ACLs here";
    std::map<std::string, std::string> acls;
    for (const std::string& name : DatabaseFiles) acls[name] = aclOf(db / name);
    // A descriptor's file is told by its whole name.
    const testing::ProgramResult result = testing::runProgram(
        Strace,
        {"--quiet=all", "-o", "/dev/null", "-P", (fs::canonical(db) / fault.file).string(), "-e",
         std::string("trace=") + fault.call, "-e",
         std::string("inject=") + fault.call + ":" + fault.fault, "--", CE_SORT_BINARY, "-v"},
        db, tracedEnvironment());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, std::string("Error 20 in line 881: ") + fault.text + "\n");
    before["CE-SORT.ERR"] = testing::logRecord(20, 881);
    EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(db)), "");
    for (const std::string& name : DatabaseFiles) EXPECT_EQ(aclOf(db / name), acls[name]) << name;
  }
}

TEST(ErrorLogOwnerTest, RootsFailingRunLeavesTheLogToTheDatabasesOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  if (access(Setpriv, X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  const testing::TempDirectory directory;
  const fs::path db = directory.path();
  testing::writeDirectory(db, unsorted());
  // More reviews than a run sorts: every run fails, at the opening.
  fs::resize_file(db / "REVIEW.CED", 5001 * 1200);
  ASSERT_EQ(chown(db.c_str(), Nobody, NoGroup), 0);
  fs::permissions(db, fs::perms(0755));
  for (const std::string& name : DatabaseFiles) {
    ASSERT_EQ(chown((db / name).c_str(), Nobody, NoGroup), 0);
    fs::permissions(db / name, fs::perms(0640));
  }
  fs::permissions(db / "REVIEW.CED", fs::perms(0660));

  EXPECT_EQ(run(CE_SORT_BINARY, {}, db), 1);
  const struct stat log = statusOf(db / "CE-SORT.ERR");
  EXPECT_EQ(log.st_uid, Nobody);
  EXPECT_EQ(log.st_gid, NoGroup);
  EXPECT_EQ(log.st_mode & 07777, 0660U);
  const std::string record = testing::readDirectory(db).at("CE-SORT.ERR");
  EXPECT_EQ(record.size(), 25U);

  // The user's own failing run logs after root's.
  EXPECT_EQ(
      run(Setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", CE_SORT_BINARY}, db),
      1);
  EXPECT_EQ(testing::readDirectory(db).at("CE-SORT.ERR"), record + record);
  EXPECT_EQ(statusOf(db / "CE-SORT.ERR").st_uid, Nobody);
}

}  // namespace
}  // namespace cesort
