// The POSIX rules of owners and permission bits the file systems answer by:
// which bits the lock file may have and whether one found in place may be
// used, and which files found under a commit's names belong to the
// database: owned by its file's owner or by the run's user, and writable by
// no one who may not write the database file.
#include "platform/permission_bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "support/named_case.h"

namespace cesort::platform {
namespace {

FileStatus owned(std::uint32_t owner, std::uint32_t group, unsigned mode) {
  FileStatus status;
  status.owner = owner;
  status.group = group;
  status.mode = mode;
  status.kind = EntryKind::Regular;
  return status;
}

struct RuleCase : cesort::testing::NamedCase {
  FileStatus lock;
  std::optional<FileStatus> guard;
  std::uint32_t user;
  unsigned permitted;
  bool trusted;
};

// Users 1000 (the database's owner), 1001 (a member of its group 100) and
// 0 (root); the lock file's bits in each case are the ones it has.
const RuleCase RuleCases[] = {
    {"TheOwnersOwnFile", owned(1000, 100, 0600), owned(1000, 100, 0644), 1000, 0600, true},
    {"RootGaveItTheOwners", owned(1000, 100, 0600), owned(1000, 100, 0644), 0, 0600, true},
    {"AGroupThatMayWrite", owned(1000, 100, 0660), owned(1000, 100, 0664), 0, 0660, true},
    {"AMembersOwnFile", owned(1001, 100, 0660), owned(1000, 100, 0660), 1001, 0660, true},
    {"AnotherGroupGetsNoGroupBits", owned(1001, 101, 0660), owned(1000, 100, 0660), 1001, 0600,
     false},
    {"EveryoneMayWrite", owned(1000, 100, 0666), owned(1000, 100, 0666), 1000, 0666, true},
    {"OnlyRootMayWrite", owned(1000, 100, 0), owned(1000, 100, 0444), 0, 0, true},
    {"FewerBitsThanPermitted", owned(1000, 100, 0400), owned(1000, 100, 0664), 1000, 0660, true},
    {"ExecuteBitsAreNoneOfItsBusiness", owned(1000, 100, 0711), owned(1000, 100, 0644), 1000, 0600,
     true},
    {"OthersMayReadIt", owned(1000, 100, 0644), owned(1000, 100, 0644), 1000, 0600, false},
    {"ItsGroupMayReadIt", owned(1000, 100, 0640), owned(1000, 100, 0600), 0, 0600, false},
    {"OthersMayWriteIt", owned(1000, 100, 0662), owned(1000, 100, 0664), 0, 0660, false},
    {"AnotherUsersFile", owned(1002, 100, 0600), owned(1000, 100, 0644), 0, 0, false},
    {"AnotherUsersFileOfTheOwnersBits", owned(1002, 100, 0660), owned(1000, 100, 0660), 1001, 0060,
     false},
    {"NoReviewFileTheUsersOwn", owned(1001, 1001, 0600), std::nullopt, 1001, 0600, true},
    {"NoReviewFileAnothersFile", owned(1000, 100, 0600), std::nullopt, 1001, 0, false},
    {"NoReviewFileWideBits", owned(1001, 1001, 0660), std::nullopt, 1001, 0600, false},
};

class LockFileRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LockFileRuleTest, BitsAndTrustFollowWhoMayWriteTheReviewFile) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(permittedLockBits(c.lock, c.guard, c.user), c.permitted);
  EXPECT_EQ(trustedLockFile(c.lock, c.guard, c.user), c.trusted);
}

INSTANTIATE_TEST_SUITE_P(Rules, LockFileRuleTest, ::testing::ValuesIn(RuleCases),
                         cesort::testing::caseName<RuleCase>);

namespace belonging {

constexpr std::uint32_t Owner = 1000;
constexpr std::uint32_t RunUser = 1001;
constexpr std::uint32_t Stranger = 1002;
constexpr std::uint32_t Group = 100;
constexpr std::uint32_t OtherGroup = 200;

FileStatus fileOf(std::uint32_t owner, std::uint32_t group, unsigned mode) {
  FileStatus status;
  status.owner = owner;
  status.group = group;
  status.mode = mode;
  return status;
}

TEST(BelongsTest, AFileBelongsWhenItsOwnerAndWritersAreTheDatabaseFilesOwn) {
  struct Case {
    const char* name;
    FileStatus file;
    FileStatus database;
    bool belongs;
  };
  const Case cases[] = {
      {"the database file's owner, its mode", fileOf(Owner, Group, 0644),
       fileOf(Owner, Group, 0644), true},
      {"the run's user", fileOf(RunUser, Group, 0644), fileOf(Owner, Group, 0644), true},
      {"another user", fileOf(Stranger, Group, 0644), fileOf(Owner, Group, 0644), false},
      {"another user, whoever the run is", fileOf(Stranger, Group, 0400),
       fileOf(Owner, Group, 0666), false},
      {"writable by fewer", fileOf(Owner, Group, 0400), fileOf(Owner, Group, 0666), true},
      {"writable by others where the database is not", fileOf(Owner, Group, 0646),
       fileOf(Owner, Group, 0644), false},
      {"writable by its owner where the database is read-only", fileOf(Owner, Group, 0644),
       fileOf(Owner, Group, 0444), false},
      {"writable by others as the database is", fileOf(Owner, Group, 0666),
       fileOf(Owner, Group, 0666), true},
      {"writable by the database file's group", fileOf(Owner, Group, 0664),
       fileOf(Owner, Group, 0664), true},
      {"writable by another group", fileOf(Owner, OtherGroup, 0664), fileOf(Owner, Group, 0664),
       false},
      {"the run's user, writable by another group", fileOf(RunUser, OtherGroup, 0664),
       fileOf(Owner, Group, 0664), false},
      {"in another group that may not write it", fileOf(Owner, OtherGroup, 0644),
       fileOf(Owner, Group, 0664), true},
      {"writable by a group where the database is not", fileOf(Owner, Group, 0664),
       fileOf(Owner, Group, 0644), false},
      // FAT: every file shows the same owner, group and bits.
      {"a file system without owners", fileOf(0, 0, 0755), fileOf(0, 0, 0755), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(belongsByOwnerAndBits(c.file, c.database, RunUser), c.belongs) << c.name;
}

}  // namespace belonging

}  // namespace
}  // namespace cesort::platform
