// What the new files of a sort take of the old ones beyond their bytes, on
// the in-memory file system: each database file, and each backup with -b
// (linked or copied), keeps exactly the access ACL and user.* extended
// attributes it had, its bits agreeing with the ACL; an ACL a default ACL of
// the directory gives the new files is gone where the old file has none; a
// file system without extended attributes gives none and the run goes on.
// Each call on them that fails fails the run with 20 before the commit, the
// database as it was.
#include "platform/carried_attributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/commit_fixture.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"

namespace cesort::testing {
namespace {

using platform::FileOperation;

const std::vector<std::string> DatabaseNames = {"REVIEW.CED", "INDEX.CED", "TITLE.CED",
                                                "LATEST.CED"};
const std::vector<std::string> BackupNames = {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"};

// User nobody may write, the owning group only read: the mask is rw-.
const std::string NamedUserAcl = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::r--";
const std::string NamedGroupAcl = "u::rw-,g::---,g:200:rw-,m::rw-,o::---";

// What one file carries beyond its bytes.
struct Carried {
  unsigned mode;
  std::string acl;
  std::map<std::string, std::string> attributes;
  bool operator==(const Carried&) const = default;
};

Carried carriedOf(const MemoryFileSystem& fs, const std::string& name) {
  return {fs.mode(name), fs.accessAcl(name), fs.extendedAttributes(name)};
}

std::string describe(const Carried& carried) {
  std::string text = std::to_string(carried.mode) + " [" + carried.acl + "]";
  for (const auto& [name, value] : carried.attributes) text += " " + name + "=" + value;
  return text;
}

// The database sorted, and with backups the old files beside it.
DirectoryImage sortedWithBackups(const DirectoryImage& before, bool backups) {
  DirectoryImage expected = expectedAfterRun(before);
  if (!backups) return expected;
  for (std::size_t i = 0; i < DatabaseNames.size(); ++i) {
    expected[BackupNames[i]] = before.at(DatabaseNames[i]);
  }
  return expected;
}

void unsortedDatabase(MemoryFileSystem& fs) {
  fs.setFiles(database({"Delta", "Alpha", "Charlie", "Bravo"}));
  fs.setFile("LATEST.CED", slot("newest", entryNumber(2)));
}

struct AccessCase : NamedCase {
  std::function<void(MemoryFileSystem&)> setUp;
};

const AccessCase AccessCases[] = {
    {"NoAclsNoAttributes", [](MemoryFileSystem&) {}},
    {"AnAclOnEveryFile",
     [](MemoryFileSystem& fs) {
       for (const std::string& name : DatabaseNames) fs.setAccessAcl(name, NamedUserAcl);
     }},
    {"AclsOfTheirOwnAndNone",
     [](MemoryFileSystem& fs) {
       fs.setAccessAcl("REVIEW.CED", NamedUserAcl);
       fs.setAccessAcl("INDEX.CED", NamedGroupAcl);
     }},
    {"UserAttributes",
     [](MemoryFileSystem& fs) {
       fs.setExtendedAttribute("REVIEW.CED", "user.origin", std::string("a\0b", 3));
       fs.setExtendedAttribute("REVIEW.CED", "user.checked", "");
       fs.setExtendedAttribute("LATEST.CED", "user.origin", "latest");
       // The system's own, which the new files do not take.
       fs.setExtendedAttribute("TITLE.CED", "security.label", "kept");
     }},
    {"AclsAndAttributes",
     [](MemoryFileSystem& fs) {
       for (const std::string& name : DatabaseNames) {
         fs.setAccessAcl(name, NamedGroupAcl);
         fs.setExtendedAttribute(name, "user.name", name);
       }
     }},
    {"ADefaultAclOfTheDirectory",
     [](MemoryFileSystem& fs) {
       // New files get an ACL the old ones do not have.
       fs.setDefaultAcl(0666, "u::rw-,u:65534:rwx,g::r--,m::rwx,o::---");
       fs.setAccessAcl("TITLE.CED", NamedUserAcl);
     }},
    {"ADefaultAclAndAnAclOfItsOwn",
     [](MemoryFileSystem& fs) {
       fs.setDefaultAcl(0666, NamedGroupAcl);
       for (const std::string& name : DatabaseNames) fs.setAccessAcl(name, NamedUserAcl);
     }},
};

// How the run keeps the old files: not at all, as hard links, as copies.
enum class Backups { None, Linked, Copied };

class CarriedAttributesTest : public ::testing::TestWithParam<std::tuple<AccessCase, Backups>> {};

TEST_P(CarriedAttributesTest, EveryNewFileCarriesWhatTheOldOneDid) {
  const auto& [c, backups] = GetParam();
  MemoryFileSystem fs;
  unsortedDatabase(fs);
  fs.setFile("INDEX.CED", *fs.file("INDEX.CED"), 0640);
  for (const std::string& name : DatabaseNames) fs.setOwnerOf(name, 1000, 100);
  c.setUp(fs);
  if (backups == Backups::Copied) fs.withoutHardLinks();
  const DirectoryImage before = fs.files();
  std::map<std::string, Carried> carried;
  for (const std::string& name : DatabaseNames) {
    carried[name] = carriedOf(fs, name);
    // What a copied backup takes: the system's own are not carried.
    carried[name].attributes.erase("security.label");
  }

  ASSERT_EQ(runOn(fs, {.backup = backups != Backups::None}).outcome, run::RunOutcome::Completed);
  EXPECT_EQ(describeDifference(sortedWithBackups(before, backups != Backups::None), fs.files()),
            "");
  for (std::size_t i = 0; i < DatabaseNames.size(); ++i) {
    SCOPED_TRACE(DatabaseNames[i]);
    EXPECT_EQ(describe(carriedOf(fs, DatabaseNames[i])), describe(carried[DatabaseNames[i]]));
    EXPECT_EQ(fs.owner(DatabaseNames[i]), (std::pair<std::uint32_t, std::uint32_t>{1000, 100}));
    if (backups == Backups::None) continue;
    Carried backup = carriedOf(fs, BackupNames[i]);
    if (backups == Backups::Linked) {
      // The old file itself, under its second name.
      backup.attributes.erase("security.label");
    }
    EXPECT_EQ(describe(backup), describe(carried[DatabaseNames[i]]));
  }
}

std::string caseAndBackupsName(
    const ::testing::TestParamInfo<std::tuple<AccessCase, Backups>>& info) {
  const char* const backupWords[] = {"", "WithLinkedBackups", "WithCopiedBackups"};
  return std::string(std::get<0>(info.param).name) +
         backupWords[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Files, CarriedAttributesTest,
                         ::testing::Combine(::testing::ValuesIn(AccessCases),
                                            ::testing::Values(Backups::None, Backups::Linked,
                                                              Backups::Copied)),
                         caseAndBackupsName);

// A user.* attribute the new file got of its own (another program's, say)
// is taken off, as an ACL the old file lacks is.
TEST(CarriedAttributesOfItsOwnTest, WhatTheNewFileGotBesideIsRemoved) {
  MemoryFileSystem fs;
  unsortedDatabase(fs);
  fs.setExtendedAttribute("INDEX.CED", "user.kept", "old");
  bool given = false;
  fs.setHook([&](const MemoryFileSystem::Call& call) {
    if (call.operation == FileOperation::ChangeAccess && call.name == "INDEX.TMP" &&
        !std::exchange(given, true)) {
      fs.setExtendedAttribute("INDEX.TMP", "user.kept", "new");
      fs.setExtendedAttribute("INDEX.TMP", "user.stray", "new");
    }
  });
  ASSERT_EQ(runOn(fs).outcome, run::RunOutcome::Completed);
  EXPECT_EQ(fs.extendedAttributes("INDEX.CED"),
            (std::map<std::string, std::string>{{"user.kept", "old"}}));
}

// Where the file system keeps no extended attributes, there is nothing to
// give: the run goes on, with the owners and bits.
TEST(CarriedAttributesOfItsOwnTest, AFileSystemWithoutThemGivesNone) {
  MemoryFileSystem fs;
  unsortedDatabase(fs);
  fs.setFile("TITLE.CED", *fs.file("TITLE.CED"), 0640);
  fs.withoutExtendedAttributes();
  const DirectoryImage before = fs.files();
  ASSERT_EQ(runOn(fs, {.backup = true}).outcome, run::RunOutcome::Completed);
  EXPECT_EQ(describeDifference(sortedWithBackups(before, true), fs.files()), "");
  EXPECT_EQ(fs.mode("TITLE.CED"), 0640U);
}

// Each call on the ACLs and attributes fails in turn, with each reason:
// the run fails with 20 at the commit's step, before its commit point, and
// the database, ACLs and attributes and all, is as it was, no work file
// left.
TEST(CarriedAttributesFaultTest, EachCallThatFailsFailsTheRunBeforeTheCommit) {
  const auto setUp = [](MemoryFileSystem& fs) {
    unsortedDatabase(fs);
    fs.setDefaultAcl(0666, NamedGroupAcl);
    for (const std::string& name : DatabaseNames) {
      fs.setAccessAcl(name, NamedUserAcl);
      fs.setExtendedAttribute(name, "user.name", name);
    }
    fs.setAccessAcl("LATEST.CED", "");
    fs.withoutHardLinks();
  };
  MemoryFileSystem reference;
  setUp(reference);
  ASSERT_EQ(runOn(reference, {.backup = true}).outcome, run::RunOutcome::Completed);
  std::size_t accessCalls = 0;
  for (const MemoryFileSystem::Call& call : reference.calls()) {
    accessCalls += call.operation == FileOperation::ChangeAccess;
  }
  // Four work files, four copied backups and the record, each of its own
  // file and the old one: two listings at the least.
  ASSERT_GE(accessCalls, 18U);

  for (const int error : {EPERM, EIO, ENOSPC}) {
    for (std::size_t n = 1; n <= accessCalls; ++n) {
      SCOPED_TRACE("access call " + std::to_string(n) + " fails with " + std::to_string(error));
      MemoryFileSystem fs;
      setUp(fs);
      const DirectoryImage before = fs.files();
      std::map<std::string, Carried> carried;
      for (const std::string& name : DatabaseNames) carried[name] = carriedOf(fs, name);
      fs.failOperation(FileOperation::ChangeAccess, static_cast<int>(n), error);
      ASSERT_EQ(runOn(fs, {.backup = true}).outcome, run::RunOutcome::Failed);
      DirectoryImage expected = before;
      expected["CE-SORT.ERR"] = logRecord(20, 881);
      EXPECT_EQ(describeDifference(expected, fs.files()), "");
      for (const std::string& name : DatabaseNames) {
        EXPECT_EQ(describe(carriedOf(fs, name)), describe(carried[name])) << name;
      }
      EXPECT_EQ(fs.openHandleCount(), 0);
    }
  }
}

}  // namespace
}  // namespace cesort::testing
