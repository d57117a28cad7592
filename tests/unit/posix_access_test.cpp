// The access of real files in a fresh directory, read and given: ACLs that
// setfacl set read back, an ACL given exactly where a default ACL of the
// directory gave the file entries of its own, and read back by getfacl; a
// file system that keeps no ACLs (its calls answered EOPNOTSUPP in a child
// process by a seccomp filter); the failing part named; the membership of
// users in groups, CAP_CHOWN against a real chown, users in words.
#include "platform/posix/posix_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "support/access_text.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::platform {
namespace {

using testing::accessText;
using testing::accessWith;

constexpr const char* Setfacl = "/usr/bin/setfacl";
constexpr const char* Getfacl = "/usr/bin/getfacl";

// A user and a group the user database does not know.
constexpr std::uint32_t UnknownUser = 4'000'001;
constexpr std::uint32_t UnknownGroup = 4'000'002;

// An open file, closed with the object.
class OpenFile {
 public:
  OpenFile(const std::filesystem::path& path, int flags) : fd_(::open(path.c_str(), flags, 0600)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A fresh directory where setfacl can give files ACLs; the test is skipped
// where it cannot.
class PosixAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(Setfacl, X_OK) != 0 || ::access(Getfacl, X_OK) != 0) {
      GTEST_SKIP() << "no setfacl or getfacl (the acl package)";
    }
    directory_.write("probe", "", 0644);
    if (setfacl({"-m", "u:1001:r", "probe"}).exitStatus != 0) {
      GTEST_SKIP() << "the temporary directory's file system keeps no ACLs";
    }
  }

  testing::ProgramResult setfacl(const std::vector<std::string>& arguments) {
    return testing::runProgram(Setfacl, arguments, directory_.path());
  }

  // The file's ACL as getfacl writes it, numeric and without its header.
  std::string getfacl(const std::string& name) {
    const testing::ProgramResult result =
        testing::runProgram(Getfacl, {"-n", "--omit-header", name}, directory_.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
  }

  std::filesystem::path path(const std::string& name) const { return directory_.path() / name; }

  // A new file, made as a lock file is, in a directory whose default ACL
  // lets a reader and a group in.
  std::filesystem::path fileUnderADefaultAcl() {
    EXPECT_EQ(::mkdir(path("defaults").c_str(), 0755), 0);
    EXPECT_EQ(setfacl({"-d", "-m", "u:1003:r,g:300:rw", "defaults"}).exitStatus, 0);
    const std::filesystem::path file = path("defaults") / "CE-SORT.LCK";
    OpenFile made(file, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
    EXPECT_FALSE(accessOf(made.fd(), "CE-SORT.LCK").named.empty()) << "no entries by default";
    return file;
  }

  testing::TempDirectory directory_;
};

TEST_F(PosixAccessTest, AFileWithoutAnAclIsItsBits) {
  directory_.write("REVIEW.CED", "", 0640);
  OpenFile file(path("REVIEW.CED"), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  ASSERT_EQ(::fstat(file.fd(), &status), 0);
  EXPECT_EQ(accessOf(file.fd(), "REVIEW.CED"),
            accessWith(status.st_uid, status.st_gid, "u::rw,g::r,o::-"));
}

TEST_F(PosixAccessTest, ReadsBackTheAclSetfaclSet) {
  directory_.write("REVIEW.CED", "", 0644);
  ASSERT_EQ(setfacl({"-m", "g:200:rw,u:1002:r,u:1001:rw,o::-", "REVIEW.CED"}).exitStatus, 0);
  OpenFile file(path("REVIEW.CED"), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  ASSERT_EQ(::fstat(file.fd(), &status), 0);
  // The mode's group bits are the mask; the owning group keeps its read.
  EXPECT_EQ(accessOf(file.fd(), "REVIEW.CED"),
            accessWith(status.st_uid, status.st_gid,
                       "u::rw,u:1001:rw,u:1002:r,g::r,g:200:rw,m::rw,o::-"));
  EXPECT_EQ(status.st_mode & 0777, 0660U);
}

TEST_F(PosixAccessTest, GivesAnAclExactlyInPlaceOfADefaultAclsEntries) {
  const std::filesystem::path name = fileUnderADefaultAcl();
  OpenFile file(name, O_RDWR | O_CLOEXEC);
  const PosixAccess present = accessOf(file.fd(), "CE-SORT.LCK");
  // Given out of order, as the kernel would refuse them.
  const std::string entries = "u::rw,u:1002:rw,u:1001:r,g::-,g:300:rw,g:200:rw,m::rw,o::-";
  giveAccess(file.fd(), "CE-SORT.LCK", accessWith(present.owner, present.group, entries), present);
  EXPECT_EQ(accessOf(file.fd(), "CE-SORT.LCK"),
            accessWith(present.owner, present.group,
                       "u::rw,u:1001:r,u:1002:rw,g::-,g:200:rw,g:300:rw,m::rw,o::-"));
  EXPECT_EQ(getfacl("defaults/CE-SORT.LCK"),
            "user::rw-\nuser:1001:r--\nuser:1002:rw-\ngroup::---\ngroup:200:rw-\n"
            "group:300:rw-\nmask::rw-\nother::---\n\n");
}

TEST_F(PosixAccessTest, TakesAwayTheEntriesADefaultAclGave) {
  const std::filesystem::path name = fileUnderADefaultAcl();
  OpenFile file(name, O_RDWR | O_CLOEXEC);
  const PosixAccess present = accessOf(file.fd(), "CE-SORT.LCK");
  const PosixAccess wanted = accessWith(present.owner, present.group, "u::rw,g::-,o::-");
  giveAccess(file.fd(), "CE-SORT.LCK", wanted, present);
  EXPECT_EQ(accessOf(file.fd(), "CE-SORT.LCK"), wanted);
  EXPECT_EQ(::fgetxattr(file.fd(), "system.posix_acl_access", nullptr, 0), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(getfacl("defaults/CE-SORT.LCK"), "user::rw-\ngroup::---\nother::---\n\n");
}

TEST_F(PosixAccessTest, GivesOwnerAndGroupWhereItMay) {
  if (!mayGiveAnyOwner()) GTEST_SKIP() << "the process may not give files other owners";
  directory_.write("CE-SORT.LCK", "", 0600);
  OpenFile file(path("CE-SORT.LCK"), O_RDWR | O_CLOEXEC);
  const PosixAccess present = accessOf(file.fd(), "CE-SORT.LCK");
  const PosixAccess wanted = accessWith(4321, 8765, "u::rw,u:1001:rw,g::rw,m::rw,o::-");
  giveAccess(file.fd(), "CE-SORT.LCK", wanted, present);
  EXPECT_EQ(accessOf(file.fd(), "CE-SORT.LCK"), wanted);
}

// Runs body in a child process, after prepare (which answers false where
// the child cannot be made as the test needs); the child's exit status: 0
// where body returned true, 1 where false, 2 where it threw, 100 where
// prepare failed, and -1 where no child could be made or waited for.
int inChild(const std::function<bool()>& prepare, const std::function<bool()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!prepare()) ::_exit(100);
    int status = 1;
    try {
      status = body() ? 0 : 1;
    } catch (...) {
      status = 2;
    }
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Makes the process's calls on extended attributes fail with EOPNOTSUPP, as
// on a file system that keeps no ACLs; false where no filter can be set.
bool withoutAcls() {
#if defined(__x86_64__)
  constexpr std::uint32_t Architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t Architecture = AUDIT_ARCH_AARCH64;
#else
  return false;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
  constexpr std::uint32_t Unsupported = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, Architecture, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fgetxattr, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsetxattr, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fremovexattr, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, Unsupported),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#endif
}

TEST_F(PosixAccessTest, WithoutAclsTheBitsAloneAreGiven) {
  directory_.write("REVIEW.CED", "", 0644);
  ASSERT_EQ(setfacl({"-m", "u:1002:rw", "REVIEW.CED"}).exitStatus, 0);
  directory_.write("plain", "", 0600);
  directory_.write("named", "", 0600);
  OpenFile review(path("REVIEW.CED"), O_RDONLY | O_CLOEXEC);
  OpenFile plain(path("plain"), O_RDWR | O_CLOEXEC);
  OpenFile named(path("named"), O_RDWR | O_CLOEXEC);
  const PosixAccess before = accessOf(plain.fd(), "plain");
  const PosixAccess groupBits = accessWith(before.owner, before.group, "u::rw,g::rw,o::-");
  // A named writer's lock file, which lets the guard's owner in by an
  // entry, and its group not.
  const PosixAccess withEntry =
      accessWith(before.owner, before.group, "u::rw,u:1000:rw,g::-,m::rw,o::-");
  const int status = inChild(withoutAcls, [&] {
    // An ACL that cannot be read is none; no ACL to give or take away is
    // no failure; entries that cannot be given leave the bits without them.
    if (!accessOf(review.fd(), "REVIEW.CED").named.empty()) return false;
    giveAccess(plain.fd(), "plain", groupBits, before);
    giveAccess(named.fd(), "named", withEntry, before);
    return true;
  });
  if (status == 100 || status < 0) GTEST_SKIP() << "no seccomp filter can be set here";
  ASSERT_EQ(status, 0);
  EXPECT_EQ(accessOf(plain.fd(), "plain"), groupBits);
  EXPECT_EQ(accessOf(named.fd(), "named"),
            accessWith(before.owner, before.group, "u::rw,g::-,o::-"));
}

struct FailureCase : cesort::testing::NamedCase {
  // The access given to a file of owner 0, group 0 and mode 0600.
  PosixAccess wanted;
  FileOperation part;
};

const FailureCase FailureCases[] = {
    {"TheOwner", accessWith(1, 0, "u::rw,g::-,o::-"), FileOperation::ChangeOwner},
    {"TheGroup", accessWith(0, 1, "u::rw,g::-,o::-"), FileOperation::ChangeOwner},
    {"TheMode", accessWith(0, 0, "u::rw,g::rw,o::-"), FileOperation::ChangeMode},
    {"TheAcl", accessWith(0, 0, "u::rw,u:1001:rw,g::-,m::-,o::-"), FileOperation::ChangeMode},
    {"NoAcl", accessWith(0, 0, "u::rw,g::-,o::-"), FileOperation::ChangeMode},
};

class GiveAccessFailureTest : public ::testing::TestWithParam<FailureCase> {};

// A descriptor of the file itself (O_PATH), which every call that would
// change it refuses with EBADF.
TEST_P(GiveAccessFailureTest, NamesThePartThatFailed) {
  const FailureCase& c = GetParam();
  testing::TempDirectory directory;
  directory.write("CE-SORT.LCK", "", 0600);
  OpenFile file(directory.path() / "CE-SORT.LCK", O_PATH | O_CLOEXEC);
  const PosixAccess present = accessWith(0, 0, "u::rw,g::-,o::-");
  try {
    giveAccess(file.fd(), "CE-SORT.LCK", c.wanted, present);
    ADD_FAILURE() << "given " << accessText(c.wanted);
  } catch (const PartFailure& failure) {
    EXPECT_EQ(failure.part(), c.part);
    EXPECT_EQ(errnoOf(failure), EBADF);
    EXPECT_NE(std::string(failure.what()).find("CE-SORT.LCK"), std::string::npos) << failure.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, GiveAccessFailureTest, ::testing::ValuesIn(FailureCases),
                         cesort::testing::caseName<FailureCase>);

TEST(AccessOfTest, AnAclThatCannotBeReadThrows) {
  testing::TempDirectory directory;
  directory.write("REVIEW.CED", "", 0644);
  OpenFile file(directory.path() / "REVIEW.CED", O_PATH | O_CLOEXEC);
  try {
    accessOf(file.fd(), "REVIEW.CED");
    ADD_FAILURE() << "read";
  } catch (const std::system_error& error) {
    EXPECT_EQ(errnoOf(error), EBADF);
    EXPECT_NE(std::string(error.what()).find("REVIEW.CED"), std::string::npos) << error.what();
  }
}

TEST(MembershipTest, TheProcessByItsCredentialsOthersByTheUserDatabase) {
  EXPECT_TRUE(isMember(::geteuid(), ::getegid()));
  EXPECT_FALSE(isMember(::geteuid(), UnknownGroup));
  if (::geteuid() == 0) {
    EXPECT_TRUE(isMember(0, 0));
  }
  // nobody, whose primary group the database gives, unless this is nobody.
  const std::uint32_t nobody = 65534;
  if (::geteuid() != nobody && userWords(nobody) == "uid 65534 (nobody)") {
    EXPECT_TRUE(isMember(nobody, 65534));
    EXPECT_FALSE(isMember(nobody, 0));
  }
  EXPECT_FALSE(isMember(UnknownUser, 0));
  EXPECT_FALSE(isMember(UnknownUser, UnknownUser));
}

TEST(MembershipTest, TheProcessHoldsAGroupTheUserDatabaseDoesNotGiveIt) {
  const auto holdsOne = [] {
    const gid_t group = UnknownGroup;
    return ::setgroups(1, &group) == 0;
  };
  const int status = inChild(holdsOne, [] {
    return isMember(::geteuid(), UnknownGroup) && isMember(::geteuid(), ::getegid());
  });
  if (status == 100) GTEST_SKIP() << "the process may not set its groups";
  EXPECT_EQ(status, 0);
}

TEST(MembershipTest, ASupplementaryGroupOfTheUserDatabase) {
  // A user the group database lists as a member of a group not its primary.
  const testing::ProgramResult groups =
      testing::runProgram("/usr/bin/getent", {"group"}, std::filesystem::current_path());
  std::istringstream lines(groups.out);
  std::string line;
  while (std::getline(lines, line)) {
    // name:password:gid:member,member
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (fields.size() < 4 || fields[3].empty()) continue;
    const std::string member = fields[3].substr(0, fields[3].find(','));
    const testing::ProgramResult id =
        testing::runProgram("/usr/bin/id", {"-u", member}, std::filesystem::current_path());
    if (id.exitStatus != 0) continue;
    const auto uid = static_cast<std::uint32_t>(std::stoul(id.out));
    if (uid == ::geteuid()) continue;
    EXPECT_TRUE(isMember(uid, static_cast<std::uint32_t>(std::stoul(fields[2])))) << line;
    return;
  }
  GTEST_SKIP() << "the group database lists no member of a group";
}

TEST(CapabilityTest, MayGiveAnyOwnerWhereAChownToAnotherUserSucceeds) {
  testing::TempDirectory directory;
  directory.write("CE-SORT.LCK", "", 0600);
  OpenFile file(directory.path() / "CE-SORT.LCK", O_RDWR | O_CLOEXEC);
  const std::uint32_t other = ::geteuid() == 4321 ? 4322 : 4321;
  EXPECT_EQ(mayGiveAnyOwner(), ::fchown(file.fd(), other, static_cast<gid_t>(-1)) == 0);
}

TEST(UserWordsTest, TheNameWhereTheUserDatabaseKnowsIt) {
  EXPECT_EQ(userWords(0), "uid 0 (root)");
  EXPECT_EQ(userWords(UnknownUser), "uid 4000001");
}

}  // namespace
}  // namespace cesort::platform
