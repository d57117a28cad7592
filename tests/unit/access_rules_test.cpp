// The POSIX access check with ACLs, the access a new lock file is given and
// the judgement of one found in place: tables of the files they stand for,
// and, over random files and memberships of a small world of users and
// groups (a fixed seed), that a new lock file lets in exactly the guard's
// writers and that no lock file judged usable lets in anybody else.
#include "platform/access_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "support/access_text.h"
#include "support/named_case.h"

namespace cesort::platform {
namespace {

using testing::accessText;
using testing::accessWith;

// REVIEW.CED's owner and group; a member of its group; a user a named entry
// lets write; a member of the readers' group; a user of no group of the
// database; root. Every user's primary group has the user's number.
constexpr std::uint32_t Owner = 1000;
constexpr std::uint32_t Member = 1001;
constexpr std::uint32_t Editor = 1002;
constexpr std::uint32_t Reader = 1003;
constexpr std::uint32_t Stranger = 1004;
constexpr std::uint32_t Root = 0;
// The access texts in the tables name these ids by number: u:1002 is Editor, g:100 is Staff and
// g:200 is Readers. A constant changed here must be changed in the texts too, or the cases speak
// of other users than their names say.
constexpr std::uint32_t Staff = 100;
constexpr std::uint32_t Readers = 200;

enum class World {
  OwnerInStaff,  // Owner and Member in Staff, Reader in Readers
  OwnerOutside,  // the same but Owner in no group but its own
};

// The first test makes a user a member of the group that bears its own number, whatever the world.
// So Owner is in group 1000 in both worlds, but in Staff only in OwnerInStaff. Editor, Stranger
// and Root are in no group but their own.
bool memberIn(World world, std::uint32_t user, std::uint32_t group) {
  if (user == group) return true;
  if (group == Staff) return user == Member || (user == Owner && world == World::OwnerInStaff);
  if (group == Readers) return user == Reader;
  return false;
}

// The world is captured by value, so the query stays valid after this call has returned.
MembershipQuery membershipOf(World world) {
  return [world](std::uint32_t user, std::uint32_t group) { return memberIn(world, user, group); };
}

// The wanted permission is an octal digit as in a file's mode: 04 to read, 02 to write, 06 for
// both at once.
struct CheckCase : cesort::testing::NamedCase {
  PosixAccess file;
  std::uint32_t user;
  unsigned wanted;
  bool granted;
};

// These cases are checked in the world where Owner is in Staff. The first entry that matches the
// user decides, even when a later one would give more: with u::r,g::rw the owner is refused 02
// although its group has it. A mask cuts named entries and the owning group: an entry rw under
// m::r is 6 & 4 = 4, which leaves reading but not writing.
const CheckCase CheckCases[] = {
    {"TheOwnerByItsBitsAloneNotItsGroups", accessWith(Owner, Staff, "u::r,g::rw,o::rw"), Owner, 02,
     false},
    {"AGroupMember", accessWith(Owner, Staff, "u::r,g::rw,o::-"), Member, 02, true},
    {"AGroupMemberIsNoOther", accessWith(Owner, Staff, "u::rw,g::r,o::rw"), Member, 02, false},
    {"AnOther", accessWith(Owner, Staff, "u::rw,g::r,o::rw"), Stranger, 02, true},
    {"RootIsNoException", accessWith(Owner, Staff, "u::rw,g::r,o::r"), Root, 02, false},
    {"ANamedUser", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::rw,o::r"), Editor, 02, true},
    {"ANamedUserMasked", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::r,o::r"), Editor, 02,
     false},
    {"ANamedUserReadsMasked", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::r,o::r"), Editor,
     04, true},
    {"ANamedUserNotByItsGroup", accessWith(Owner, Staff, "u::rw,u:1001:r,g::rw,m::rw,o::rw"),
     Member, 02, false},
    {"TheOwnerNotByANamedEntry", accessWith(Owner, Staff, "u::r,u:1000:rw,g::r,m::rw,o::r"), Owner,
     02, false},
    {"TheOwningGroupMasked", accessWith(Owner, Staff, "u::rw,g::rw,g:200:r,m::r,o::-"), Member, 02,
     false},
    {"ANamedGroup", accessWith(Owner, Staff, "u::rw,g::r,g:200:rw,m::rw,o::-"), Reader, 02, true},
    {"ANamedGroupIsNoOther", accessWith(Owner, Staff, "u::rw,g::r,g:200:r,m::rw,o::rw"), Reader, 02,
     false},
};

class AccessCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(AccessCheckTest, GrantsByTheKernelsOrderOfEntries) {
  const CheckCase& c = GetParam();
  EXPECT_EQ(mayAccess(c.file, c.user, c.wanted, membershipOf(World::OwnerInStaff)), c.granted);
}

INSTANTIATE_TEST_SUITE_P(Rules, AccessCheckTest, ::testing::ValuesIn(CheckCases),
                         cesort::testing::caseName<CheckCase>);

TEST(AccessCheckTest, AGroupEntryForReadingAndOneForWritingGrantNoOpenForBoth) {
  // Member is in Staff (read) and, here, nowhere else; Reader's group
  // Readers writes. A user in both is let read and let write, each by one
  // entry, but not both at once, as the kernel refuses O_RDWR.
  const PosixAccess file = accessWith(Owner, Staff, "u::-,g::r,g:200:w,m::rw,o::-");
  // The query ignores the user, so Stranger counts as a member of both groups. Stranger is neither
  // the file's owner nor a named user, so the group entries decide.
  const MembershipQuery inBoth = [](std::uint32_t, std::uint32_t group) {
    return group == Staff || group == Readers;
  };
  // The mask rw cuts neither entry: Staff gives 4 and Readers gives 2. Either bit alone is found
  // in some entry, but 06 must come whole from a single one. Being able to open the file in one of
  // the two ways is enough for mayOpen.
  EXPECT_TRUE(mayAccess(file, Stranger, 04, inBoth));
  EXPECT_TRUE(mayWrite(file, Stranger, inBoth));
  EXPECT_TRUE(mayOpen(file, Stranger, inBoth));
  EXPECT_FALSE(mayAccess(file, Stranger, 06, inBoth));
}

// The last field is the access expected of a new lock file. The world matters because a file's
// owner need not be in its group: when Member runs and the lock goes to Member and Staff, Owner
// gets in through g::rw if it is in Staff, and needs an entry u:1000:rw if it is not.
struct LockAccessCase : cesort::testing::NamedCase {
  PosixAccess guard;
  std::uint32_t runUser;
  bool mayGiveAnyOwner;
  World world;
  PosixAccess lock;
};

// The run's primary group is the user's own.
const LockAccessCase LockAccessCases[] = {
    {"OnlyTheOwnerWrites", accessWith(Owner, Staff, "u::rw,g::r,o::r"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::-,o::-")},
    {"OnlyTheOwnerWritesOfNoGroupOfIt", accessWith(Owner, Staff, "u::rw,g::r,o::r"), Owner, false,
     World::OwnerOutside, accessWith(Owner, Owner, "u::rw,g::-,o::-")},
    {"TheGroupWritesOwnerInIt", accessWith(Owner, Staff, "u::rw,g::rw,o::r"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::rw,o::-")},
    {"TheGroupWritesOwnerOutside", accessWith(Owner, Staff, "u::rw,g::rw,o::r"), Owner, false,
     World::OwnerOutside, accessWith(Owner, Owner, "u::rw,g::-,g:100:rw,m::rw,o::-")},
    {"ACoWriterOwnerInTheGroup", accessWith(Owner, Staff, "u::rw,g::rw,o::r"), Member, false,
     World::OwnerInStaff, accessWith(Member, Staff, "u::rw,g::rw,o::-")},
    {"ACoWriterOwnerOutsideTheGroup", accessWith(Owner, Staff, "u::rw,g::rw,o::r"), Member, false,
     World::OwnerOutside, accessWith(Member, Staff, "u::rw,u:1000:rw,g::rw,m::rw,o::-")},
    {"RootGivesTheOwners", accessWith(Owner, Staff, "u::rw,g::rw,o::r"), Root, true,
     World::OwnerOutside, accessWith(Owner, Staff, "u::rw,g::rw,o::-")},
    {"EveryoneWrites", accessWith(Owner, Staff, "u::rw,g::rw,o::rw"), Stranger, false,
     World::OwnerInStaff, accessWith(Stranger, Stranger, "u::rw,g::rw,o::rw")},
    {"NeverExecute", accessWith(Owner, Staff, "u::rwx,g::rwx,o::rx"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::rw,o::-")},
    {"ANamedWriterNotItsGroup", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::rw,o::r"), Owner,
     false, World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,u:1002:rw,g::-,m::rw,o::-")},
    {"TheNamedWriterRuns", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::rw,o::r"), Editor,
     false, World::OwnerInStaff, accessWith(Editor, Editor, "u::rw,u:1000:rw,g::-,m::rw,o::-")},
    {"ANamedWriterMasked", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::r,o::r"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::-,o::-")},
    {"ANamedGroupReads", accessWith(Owner, Staff, "u::rw,g::r,g:200:r,m::r,o::-"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::-,o::-")},
    {"ANamedGroupWrites", accessWith(Owner, Staff, "u::rw,g::r,g:200:rw,m::rw,o::-"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::-,g:200:rw,m::rw,o::-")},
    {"ANamedReaderInTheWritingGroup", accessWith(Owner, Staff, "u::rw,u:1001:r,g::rw,m::rw,o::-"),
     Owner, false, World::OwnerInStaff,
     accessWith(Owner, Staff, "u::rw,u:1001:-,g::rw,m::rw,o::-")},
    {"OthersWriteNotTheGroup", accessWith(Owner, Staff, "u::rw,g::r,o::rw"), Owner, false,
     World::OwnerInStaff, accessWith(Owner, Staff, "u::rw,g::-,o::rw")},
    // The group may not write: its members are kept out of the others'
    // access by an entry of their own, the owner in it let in by one.
    {"OthersWriteNotTheGroupAnOtherRuns", accessWith(Owner, Staff, "u::rw,g::r,o::rw"), Stranger,
     false, World::OwnerInStaff,
     accessWith(Stranger, Stranger, "u::rw,u:1000:rw,g::-,g:100:-,m::rw,o::rw")},
};

class LockAccessTest : public ::testing::TestWithParam<LockAccessCase> {};

TEST_P(LockAccessTest, LetsInExactlyTheGuardsWriters) {
  const LockAccessCase& c = GetParam();
  const MembershipQuery isMember = membershipOf(c.world);
  // The run's user is passed a second time as its primary group, which has the same number.
  const PosixAccess lock =
      lockAccessFor(c.guard, c.runUser, c.runUser, c.mayGiveAnyOwner, isMember);
  EXPECT_EQ(lock, c.lock) << accessText(lock);
  // A lock file just made must be judged usable by the same rules. If the two functions drifted
  // apart, a run would turn down the file it had made itself.
  EXPECT_EQ(judgeLockFile(lock, c.guard, c.runUser, isMember), LockFileFit::Fits);
}

INSTANTIATE_TEST_SUITE_P(Rules, LockAccessTest, ::testing::ValuesIn(LockAccessCases),
                         cesort::testing::caseName<LockAccessCase>);

// Three outcomes are told apart. Foreign is a file that lets in someone who may not write the
// guard, or whose owner is neither the run's user nor a writer. Stale is one that lets in no such
// user but keeps a writer out. Fits is one that does neither.
struct JudgeCase : cesort::testing::NamedCase {
  PosixAccess lock;
  PosixAccess guard;
  std::uint32_t runUser;
  World world;
  LockFileFit fit;
};

const PosixAccess OwnerWrites = accessWith(Owner, Staff, "u::rw,g::r,o::r");
const PosixAccess GroupWrites = accessWith(Owner, Staff, "u::rw,g::rw,o::r");
// The mask must hold the write bit for Editor's entry to count. The owning group's own entry stays
// at r, so Member may read this guard but not write it.
const PosixAccess EditorWrites = accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::rw,o::r");

// Reading alone is enough to make a lock Foreign: under OwnerWrites a lock with o::r lets Stranger
// open it. A lock of Member and Staff with u::rw,g::rw,o::- fits GroupWrites while Owner is in
// Staff. With Owner outside, Owner falls to o::- and the same lock is Stale. Ownership counts even
// without permission bits: an empty mode is Stale when the file is Owner's and Foreign when it is
// Stranger's.
const JudgeCase JudgeCases[] = {
    {"TheOwnersOwn", accessWith(Owner, Staff, "u::rw,g::-,o::-"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Fits},
    {"ReadableByOthers", accessWith(Owner, Staff, "u::rw,g::r,o::r"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Foreign},
    {"ReadableByTheGroupThatMayNotWrite", accessWith(Owner, Staff, "u::rw,g::r,o::-"), OwnerWrites,
     Owner, World::OwnerInStaff, LockFileFit::Foreign},
    {"ExecuteBitsLetNobodyOpenIt", accessWith(Owner, Staff, "u::rwx,g::x,o::x"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Fits},
    // A stranger's file in a directory with the sticky bit, which only the
    // stranger could remove.
    {"AStrangersWithoutBits", accessWith(Stranger, Stranger, "u::-,g::-,o::-"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Foreign},
    {"AStrangersReadable", accessWith(Stranger, Stranger, "u::rw,g::r,o::r"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Foreign},
    {"AStrangersPrivate", accessWith(Stranger, Stranger, "u::rw,g::-,o::-"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Foreign},
    {"AnEarlierVersionsWithoutBits", accessWith(Owner, Staff, "u::-,g::-,o::-"), OwnerWrites, Owner,
     World::OwnerInStaff, LockFileFit::Stale},
    {"AnEarlierVersionsWhereNobodyMayWrite", accessWith(Owner, Staff, "u::-,g::-,o::-"),
     accessWith(Owner, Staff, "u::r,g::r,o::r"), Owner, World::OwnerInStaff, LockFileFit::Stale},
    {"TheGroupWritesAndOpensIt", accessWith(Owner, Staff, "u::rw,g::rw,o::-"), GroupWrites, Owner,
     World::OwnerInStaff, LockFileFit::Fits},
    {"TheGroupWritesButCannotOpenIt", accessWith(Owner, Staff, "u::rw,g::-,o::-"), GroupWrites,
     Owner, World::OwnerInStaff, LockFileFit::Stale},
    {"ACoWritersOwnerInTheGroup", accessWith(Member, Staff, "u::rw,g::rw,o::-"), GroupWrites, Owner,
     World::OwnerInStaff, LockFileFit::Fits},
    {"ACoWritersOwnerOutsideTheGroup", accessWith(Member, Staff, "u::rw,g::rw,o::-"), GroupWrites,
     Owner, World::OwnerOutside, LockFileFit::Stale},
    {"ACoWritersWithTheOwnersEntry", accessWith(Member, Staff, "u::rw,u:1000:rw,g::rw,m::rw,o::-"),
     GroupWrites, Owner, World::OwnerOutside, LockFileFit::Fits},
    {"ACoWritersOfAnotherGroup", accessWith(Member, Member, "u::rw,g::rw,o::-"), GroupWrites,
     Member, World::OwnerInStaff, LockFileFit::Foreign},
    {"TheGroupWhereOnlyANamedUserWrites", accessWith(Owner, Staff, "u::rw,g::rw,o::-"),
     EditorWrites, Owner, World::OwnerInStaff, LockFileFit::Foreign},
    {"TheNamedWriterCannotOpenIt", accessWith(Owner, Staff, "u::rw,g::-,o::-"), EditorWrites, Owner,
     World::OwnerInStaff, LockFileFit::Stale},
    {"TheNamedWriterOpensIt", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::-,m::rw,o::-"),
     EditorWrites, Owner, World::OwnerInStaff, LockFileFit::Fits},
    {"TheNamedWritersOwn", accessWith(Editor, Editor, "u::rw,u:1000:rw,g::-,m::rw,o::-"),
     EditorWrites, Owner, World::OwnerInStaff, LockFileFit::Fits},
    // The directory's default ACL gave the new file entries of its own.
    {"ADefaultAclsReader", accessWith(Owner, Staff, "u::rw,u:1003:r,g::-,m::r,o::-"), OwnerWrites,
     Owner, World::OwnerInStaff, LockFileFit::Foreign},
    {"ADefaultAclsReadingGroup", accessWith(Owner, Staff, "u::rw,g::-,g:200:r,m::r,o::-"),
     OwnerWrites, Owner, World::OwnerInStaff, LockFileFit::Foreign},
    {"AReaderMaskedOut", accessWith(Owner, Staff, "u::rw,u:1003:rw,g::-,m::-,o::-"), OwnerWrites,
     Owner, World::OwnerInStaff, LockFileFit::Fits},
    {"AGroupWhoseNamedEntryOnlyReads", accessWith(Owner, Staff, "u::rw,g::-,g:200:rw,m::rw,o::-"),
     accessWith(Owner, Staff, "u::rw,g::r,g:200:r,m::r,o::-"), Owner, World::OwnerInStaff,
     LockFileFit::Foreign},
    {"AWriterWhomTheMaskLimits", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::-,m::rw,o::-"),
     accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::r,o::r"), Owner, World::OwnerInStaff,
     LockFileFit::Foreign},
    {"AWriterWhomTheMaskLimitsReadsIt", accessWith(Owner, Staff, "u::rw,u:1002:rw,g::-,m::r,o::-"),
     accessWith(Owner, Staff, "u::rw,u:1002:rw,g::r,m::r,o::r"), Owner, World::OwnerInStaff,
     LockFileFit::Foreign},
    {"OthersWhereAGroupMayNotWrite",
     accessWith(Stranger, Stranger, "u::rw,u:1000:rw,g::-,m::rw,o::rw"),
     accessWith(Owner, Staff, "u::rw,g::r,o::rw"), Stranger, World::OwnerInStaff,
     LockFileFit::Foreign},
    {"OthersWithThatGroupKeptOut",
     accessWith(Stranger, Stranger, "u::rw,u:1000:rw,g::-,g:100:-,m::rw,o::rw"),
     accessWith(Owner, Staff, "u::rw,g::r,o::rw"), Stranger, World::OwnerInStaff,
     LockFileFit::Fits},
    {"OthersWriteButCannotOpenIt", accessWith(Stranger, Stranger, "u::rw,g::rw,o::-"),
     accessWith(Owner, Staff, "u::rw,g::rw,o::rw"), Stranger, World::OwnerInStaff,
     LockFileFit::Stale},
    {"TheGuardsAccessChangedToLessWriters", accessWith(Owner, Staff, "u::rw,g::rw,o::-"),
     OwnerWrites, Owner, World::OwnerInStaff, LockFileFit::Foreign},
};

class JudgeLockFileTest : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeLockFileTest, UsesReplacesOrRefusesIt) {
  const JudgeCase& c = GetParam();
  EXPECT_EQ(judgeLockFile(c.lock, c.guard, c.runUser, membershipOf(c.world)), c.fit);
}

INSTANTIATE_TEST_SUITE_P(Rules, JudgeLockFileTest, ::testing::ValuesIn(JudgeCases),
                         cesort::testing::caseName<JudgeCase>);

// A world of six users (the last in no group) and four groups, each user in
// each group by chance and in a primary group of its own number, and random
// files of them.
class RandomWorld {
 public:
  // Users are 1 to 6 and groups 10 to 13. The two ranges must not meet, because a user is taken to
  // be in the group of its own number: a user 10 would be in the first group without having been
  // put there.
  static constexpr std::uint32_t Users = 6;
  static constexpr std::uint32_t Groups = 4;
  static constexpr std::uint32_t FirstUser = 1;
  static constexpr std::uint32_t FirstGroup = 10;

  // The generator is kept by reference and must outlive the world. The loop ends before FirstUser
  // + Users - 1, which is 6, so users 1 to 5 get their chances and user 6 stays without a group.
  explicit RandomWorld(std::mt19937& random) : random_(random) {
    for (std::uint32_t user = FirstUser; user < FirstUser + Users - 1; ++user) {
      for (std::uint32_t group = FirstGroup; group < FirstGroup + Groups; ++group) {
        if (chance(2, 5)) members_.insert({user, group});
      }
    }
  }

  // The query holds a pointer to this world and reads its memberships at each call, so it must not
  // be used after the world is gone.
  MembershipQuery membership() const {
    return [this](std::uint32_t user, std::uint32_t group) {
      return user == group || members_.count({user, group}) != 0;
    };
  }

  std::uint32_t user() { return FirstUser + pick(Users); }
  std::uint32_t group() { return FirstGroup + pick(Groups); }
  // The draw lies between 0 and of - 1, so chance(2, 5) holds for 0 and 1 out of 0 to 4.
  bool chance(unsigned in, unsigned of) { return pick(of) < in; }

  // A file with random bits and, half the time, an ACL of up to two named
  // users and two named groups (one id once a kind, as Linux keeps them).
  PosixAccess file() {
    PosixAccess access;
    access.owner = user();
    access.group = group();
    // The draw ends at 0777: the set-user-ID, set-group-ID and sticky bits are not part of these
    // files.
    access.mode = pick(01000);
    if (chance(1, 2)) {
      for (const AclEntry::Kind kind : {AclEntry::Kind::User, AclEntry::Kind::Group}) {
        const unsigned count = pick(3);
        for (unsigned n = 0; n < count; ++n) {
          const std::uint32_t id = kind == AclEntry::Kind::User ? user() : group();
          // An id drawn twice for one kind is skipped rather than drawn again, so count is an
          // upper limit. The same number may not stand twice, since a second entry for it would
          // leave open which of them decides.
          const bool taken =
              std::any_of(access.named.begin(), access.named.end(),
                          [&](const AclEntry& e) { return e.kind == kind && e.id == id; });
          if (!taken) access.named.push_back({kind, id, pick(8)});
        }
      }
      // This is set even when no named entry was drawn. From here on the middle digit of the mode
      // is the mask, and the owning group's permission is the one kept in groupObject.
      access.groupObject = pick(8);
    }
    return access;
  }

  // The file a little changed: one named entry dropped or added, or one bit
  // of its mode or of one entry turned over.
  PosixAccess changed(PosixAccess access) {
    // The result may equal the argument: nothing is dropped from a file without named entries, an
    // id already named is not added, and the last case has nothing to turn over in a file without
    // an ACL.
    switch (pick(4)) {
      case 0:
        if (!access.named.empty()) {
          access.named.erase(access.named.begin() +
                             pick(static_cast<unsigned>(access.named.size())));
        }
        break;
      case 1: {
        const bool isUser = chance(1, 2);
        const std::uint32_t id = isUser ? user() : group();
        const AclEntry::Kind kind = isUser ? AclEntry::Kind::User : AclEntry::Kind::Group;
        if (std::none_of(access.named.begin(), access.named.end(),
                         [&](const AclEntry& e) { return e.kind == kind && e.id == id; })) {
          access.named.push_back({kind, id, pick(8)});
          // The first named entry turns a plain file into one with an ACL. The group digit becomes
          // the owning group's entry and stays in the mode as the mask. With mode 0640 both are 4,
          // so a new entry of 6 gives no more than 6 & 4 = 4.
          if (!access.groupObject) access.groupObject = (access.mode >> 3) & 07;
        }
        break;
      }
      case 2:
        // Bits 0 to 8 are the nine permission bits. In a file with an ACL, bits 3 to 5 are the
        // mask, so one turn there can change what several entries give.
        access.mode ^= 1U << pick(9);
        break;
      default:
        if (!access.named.empty()) {
          access.named[pick(static_cast<unsigned>(access.named.size()))].perm ^= 1U << pick(3);
        } else if (access.groupObject) {
          *access.groupObject ^= 1U << pick(3);
        }
    }
    return access;
  }

  // Every user of the world, and one of none of it.
  static std::vector<std::uint32_t> everyone() {
    std::vector<std::uint32_t> users;
    for (std::uint32_t user = FirstUser; user < FirstUser + Users; ++user) users.push_back(user);
    // This is user 107, which no file drawn here names or belongs to and which is in none of the
    // groups 10 to 13. It stands for users who reach a file by the others' bits.
    users.push_back(FirstUser + Users + 100);
    return users;
  }

 private:
  // Both ends of the distribution are included, hence count - 1. The count must be at least 1, as
  // zero would wrap round to the largest unsigned number; callers that pass a size check for an
  // empty list first.
  unsigned pick(unsigned count) {
    return std::uniform_int_distribution<unsigned>(0, count - 1)(random_);
  }

  std::mt19937& random_;
  std::set<std::pair<std::uint32_t, std::uint32_t>> members_;
};

// Whether user stands where no ACL can give it exactly what the guard does:
// others may write the guard and some group of it may not, and the user is
// in none of the guard's groups (an other of it, so a writer) but in one of
// the lock's that is none of the guard's.
bool beyondAnyAcl(const PosixAccess& lock, const PosixAccess& guard, std::uint32_t user,
                  const MembershipQuery& isMember) {
  // A group is listed whatever its entry permits: even an entry that gives nothing keeps its
  // members from being treated as others.
  const auto groupsOf = [](const PosixAccess& access) {
    std::vector<std::uint32_t> groups{access.group};
    for (const AclEntry& entry : access.named) {
      if (entry.kind == AclEntry::Kind::Group) groups.push_back(entry.id);
    }
    return groups;
  };
  // With an ACL the middle digit of the mode is the mask. Without one nothing is masked, and 07
  // leaves the bits as they are.
  const unsigned mask = guard.groupObject ? (guard.mode >> 3) & 07 : 07;
  // The owning group's permission is groupObject where there is an ACL and the mode's middle digit
  // where there is none. With mode 0664 and groupObject 4 the mask is 6, and 4 & 6 & 2 is 0: the
  // group may not write although the mode shows a 6.
  bool someGroupMayNot = (guard.groupObject.value_or((guard.mode >> 3) & 07) & mask & 02) == 0;
  for (const AclEntry& entry : guard.named) {
    if (entry.kind == AclEntry::Kind::Group && (entry.perm & mask & 02) == 0)
      someGroupMayNot = true;
  }
  if ((guard.mode & 02) == 0 || !someGroupMayNot) return false;
  const std::vector<std::uint32_t> guardGroups = groupsOf(guard);
  // A member of one of the guard's groups is not an other of the guard, and the lock can name that
  // same group to treat it alike.
  for (const std::uint32_t group : guardGroups) {
    if (isMember(user, group)) return false;
  }
  // A group of the lock that the guard does not know cannot be given access, since a member of it
  // may also be in a guard's group that may not write and would get in by it. Left without access,
  // it also shuts out members who are mere others of the guard, because a group that matches and
  // refuses does not fall through to the others' bits.
  for (const std::uint32_t group : groupsOf(lock)) {
    if (isMember(user, group) &&
        std::find(guardGroups.begin(), guardGroups.end(), group) == guardGroups.end()) {
      return true;
    }
  }
  return false;
}

TEST(AccessRulesWorldTest, ANewLockFileLetsInExactlyTheGuardsWriters) {
  std::mt19937 random(20240611);
  int checked = 0;
  for (int round = 0; round < 4000; ++round) {
    RandomWorld world(random);
    const MembershipQuery isMember = world.membership();
    const PosixAccess guard = world.file();
    const std::uint32_t runUser = world.user();
    // The run's user must be a writer of the guard; rounds where it is not say nothing about the
    // lock file and are left out of the count.
    if (!mayWrite(guard, runUser, isMember)) continue;
    ++checked;
    std::uint32_t runGroup = world.group();
    // A run can have as its group only one its user is in. If the group drawn is not such a one,
    // the user's own primary group takes its place.
    if (!isMember(runUser, runGroup)) runGroup = runUser;
    const bool anyOwner = world.chance(1, 3);
    const PosixAccess lock = lockAccessFor(guard, runUser, runGroup, anyOwner, isMember);
    const std::string shown = "guard " + accessText(guard) + ", run " + std::to_string(runUser) +
                              ", lock " + accessText(lock);
    // The lock goes to the guard's owner if that is who runs, or if the run may give files away
    // and that owner may write the guard. An owner who may not write it must not get the lock,
    // because a file's owner can change its mode and so let itself in.
    EXPECT_EQ(lock.owner,
              runUser == guard.owner || (anyOwner && mayWrite(guard, guard.owner, isMember))
                  ? guard.owner
                  : runUser)
        << shown;
    // Without the right to give any owner, a user can hand its file only to a group it is in. The
    // guard's group is therefore expected only where the run has that right, runs in that group or
    // is a member of it.
    EXPECT_EQ(lock.group, anyOwner || runGroup == guard.group || isMember(runUser, guard.group)
                              ? guard.group
                              : runGroup)
        << shown;
    // The octal 07111 covers the three execute bits and also the set-user-ID, set-group-ID and
    // sticky bits.
    EXPECT_EQ(lock.mode & 07111, 0U) << shown;
    // The lock has an ACL exactly when it needs named entries; otherwise the plain mode must do.
    EXPECT_EQ(lock.named.empty(), !lock.groupObject.has_value()) << shown;
    for (const AclEntry& entry : lock.named) EXPECT_EQ(entry.perm & 01, 0U) << shown;
    for (const std::uint32_t user : RandomWorld::everyone()) {
      const bool writes = mayWrite(guard, user, isMember);
      // Keeping out those who may not write holds without exception. The opposite direction below
      // allows one, so where an ACL cannot express both, the lock shuts out a writer rather than
      // letting in a stranger to the guard.
      if (!writes) {
        EXPECT_FALSE(mayOpen(lock, user, isMember)) << shown << ", user " << user;
      }
      if (writes && !beyondAnyAcl(lock, guard, user, isMember)) {
        EXPECT_TRUE(mayAccess(lock, user, ReadWritePermission, isMember))
            << shown << ", user " << user;
      }
    }
    // This holds even for a lock that shuts out a writer whom no ACL could let in; the judgement
    // has to make the same allowance, or such a lock would be replaced again and again.
    EXPECT_EQ(judgeLockFile(lock, guard, runUser, isMember), LockFileFit::Fits) << shown;
  }
  // Skipped rounds must not empty the test: of the 4000, more than 1000 have to reach the checks.
  EXPECT_GT(checked, 1000);
}

TEST(AccessRulesWorldTest, NoLockFileJudgedUsableLetsInOneWhoMayNotWrite) {
  std::mt19937 random(20240612);
  std::map<LockFileFit, int> judged;
  for (int round = 0; round < 20000; ++round) {
    RandomWorld world(random);
    const MembershipQuery isMember = world.membership();
    const PosixAccess guard = world.file();
    const std::uint32_t runUser = world.user();
    if (!mayWrite(guard, runUser, isMember)) continue;
    // A lock file of any access, or a new one's a little changed.
    const PosixAccess lock =
        world.chance(1, 3)
            ? world.file()
            : world.changed(lockAccessFor(guard, runUser, runUser, world.chance(1, 3), isMember));
    const LockFileFit fit = judgeLockFile(lock, guard, runUser, isMember);
    ++judged[fit];
    // A lock judged Foreign is not used, so nothing is asked of its access here.
    if (fit == LockFileFit::Foreign) continue;
    const std::string shown = "guard " + accessText(guard) + ", run " + std::to_string(runUser) +
                              ", lock " + accessText(lock);
    // An owner can change the mode at will, so it has to be the run's user or a writer of the
    // guard even if the present bits let nobody else in.
    EXPECT_TRUE(lock.owner == runUser || mayWrite(guard, lock.owner, isMember)) << shown;
    for (const std::uint32_t user : RandomWorld::everyone()) {
      if (!mayWrite(guard, user, isMember)) {
        // This is asked of Stale files as well as of those that fit. That all writers can open the
        // lock is asked only of Fits, since Stale means that one of them cannot.
        EXPECT_FALSE(mayOpen(lock, user, isMember)) << shown << ", user " << user;
      } else if (fit == LockFileFit::Fits && !beyondAnyAcl(lock, guard, user, isMember)) {
        EXPECT_TRUE(mayAccess(lock, user, ReadWritePermission, isMember))
            << shown << ", user " << user;
      }
    }
    if (fit == LockFileFit::Fits) {
      // The run's user is a writer and has to open the lock, so a mode without bits must not pass
      // as usable.
      EXPECT_NE(lock.mode & 07777, 0U) << shown;
    }
  }
  // Each judgement came often enough to have been tested.
  for (const LockFileFit fit : {LockFileFit::Fits, LockFileFit::Stale, LockFileFit::Foreign}) {
    // A judgement that did not come up at all is read from the map as 0 and fails here too.
    EXPECT_GT(judged[fit], 200) << static_cast<int>(fit);
  }
}

}  // namespace
}  // namespace cesort::platform
