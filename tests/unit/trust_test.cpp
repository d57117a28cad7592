// Which files found under the commit's names belong to the database: owned
// by its file's owner or by the run's user, and writable by no one who may
// not write the database file.
#include "commit/trust.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/file_system.h"

namespace cesort::commit {
namespace {

// A file's owner, group and permission bits are set against those of the database file and the id
// of the run's user. To belong, a file must pass on two counts: who owns it, and who may write to
// it. The ids are arbitrary but distinct, so a match in a row is intended.
constexpr std::uint32_t Owner = 1000;
constexpr std::uint32_t RunUser = 1001;
constexpr std::uint32_t Stranger = 1002;
constexpr std::uint32_t Group = 100;
constexpr std::uint32_t OtherGroup = 200;

// The mode is written in octal, as for chmod: 0664 lets owner and group write and others only
// read.
platform::FileStatus fileOf(std::uint32_t owner, std::uint32_t group, unsigned mode) {
  platform::FileStatus status;
  status.owner = owner;
  status.group = group;
  status.mode = mode;
  return status;
}

TEST(TrustTest, AFileBelongsWhenItsOwnerAndWritersAreTheDatabaseFilesOwn) {
  struct Case {
    const char* name;
    platform::FileStatus file;
    platform::FileStatus database;
    bool belongs;
  };
  // Write permission is compared class by class. A file of mode 0646 fails against 0644 because
  // others may write it but not the database. Mode 0664 in group 200 fails against 0664 in group
  // 100, yet 0644 in group 200 passes, since a group that cannot write does not matter. A
  // stranger's file fails even at 0400, on ownership alone.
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
  // The run's user is 1001 in each row, so the row with owner 0 passes because both files have the
  // same owner, not because of who runs.
  for (const Case& c : cases)
    EXPECT_EQ(belongsToDatabase(c.file, c.database, RunUser), c.belongs) << c.name;
}

}  // namespace
}  // namespace cesort::commit
