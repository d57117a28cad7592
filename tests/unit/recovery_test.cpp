// What a run makes of a commit an earlier run left: finished where every
// file is the one the commit was made against or already its new one,
// abandoned where nothing was renamed and it cannot all be, refused where
// something was renamed and the rest cannot follow; never acted on when its
// files belong to another user; and a record that cannot be read costs
// nothing.
#include "commit/recovery.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "commit/commit_record.h"
#include "commit/earlier_checksum.h"
#include "run/run_summary.h"
#include "support/commit_fixture.h"
#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/named_case.h"

namespace cesort::commit {
namespace {

using platform::FileOperation;
using run::RunOutcome;
using testing::DirectoryImage;
using testing::logRecord;
using testing::MemoryFileSystem;

const std::string CommitName(base::CommitRecordFileName);
const std::string LogName(base::ErrorLogFileName);

// What the run did with the commit it found.
enum class Did { Finished, Abandoned, Nothing, Refused };

struct RecoveryCase : testing::NamedCase {
  // The disk the run finds.
  MemoryFileSystem (*disk)();
  Did did;
  // The files the run leaves, given those it found (without the log); for
  // a refusal, the found files and the log record with this code.
  DirectoryImage (*leaves)(const DirectoryImage& found);
  int code = 0;
};

DirectoryImage sorted(const DirectoryImage&) { return testing::sortedSmallDatabase(); }

// The database as found, the commit's files left out, sorted: what a run
// that gives the commit up leaves. (A staged backup that is a hard link is
// its database file: altering one alters both.)
DirectoryImage sortedAsFound(const DirectoryImage& found) {
  DirectoryImage database = found;
  for (const std::string& name : testing::TransientFiles) database.erase(name);
  return testing::expectedAfterRun(database);
}
DirectoryImage unchanged(const DirectoryImage& found) { return found; }

// The sorted database with the backup set of the old one.
DirectoryImage sortedWithBackups() {
  DirectoryImage image = testing::sortedSmallDatabase();
  const DirectoryImage old = testing::smallDatabase();
  for (std::size_t i = 0; i < testing::DatabaseFiles.size(); ++i) {
    image[testing::BackupFiles[i]] = old.at(testing::DatabaseFiles[i]);
  }
  return image;
}

// A commit interrupted at its first rename, then one byte of the named work
// file or staged backup changed in place, its length kept, and with
// timeKept its modification time put back (cp -p, rsync -t).
MemoryFileSystem committedThenAltered(const std::string& name, bool timeKept) {
  MemoryFileSystem fs = testing::committedWithRenamesMade(0, name.starts_with("CE-SORT.BK"));
  const std::string bytes = *fs.file(name);
  const std::int64_t modified = fs.statusAsIs(name)->modifiedNanoseconds;
  const std::size_t at = bytes.size() / 2;
  fs.writeInPlace(name, at, std::string(1, static_cast<char>(bytes[at] ^ 0x01)));
  if (timeKept) fs.setModifiedTime(name, modified);
  return fs;
}

MemoryFileSystem withRecord(const std::string& record) {
  MemoryFileSystem fs;
  fs.setFiles(testing::smallDatabase());
  fs.setFile(CommitName, record);
  return fs;
}

std::string hex(std::uint64_t value) {
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
  return digits;
}

// The bytes a record's new file has: under its work name, or where it was
// renamed already, under the name it took.
std::string bytesOfNewFile(const MemoryFileSystem& fs, const Replacement& names) {
  return fs.file(std::string(names.work)).value_or(fs.file(std::string(names.target)).value_or(""));
}

// The disk's commit record written again as a run of an earlier version
// wrote it: format 3 (no change or birth times) or format 2 (the work files'
// lengths and checksums only), with the checksum of their day.
void rewriteRecordAs(MemoryFileSystem& fs, RecordFormat format) {
  std::optional<CommitRecord> record = parseCommitRecord(*fs.file(CommitName));
  ASSERT_TRUE(record.has_value());
  record->format = format;
  for (std::size_t i = 0; i < Replacements.size(); ++i) {
    NewFile& file = record->files[i];
    file.digest.checksum = earlierChecksumOf(bytesOfNewFile(fs, Replacements[i]));
    file.bornNanoseconds = 0;
    if (format == RecordFormat::Second) file.identity.reset();
  }
  if (record->backups) {
    for (std::size_t i = 0; i < BackupReplacements.size(); ++i) {
      if (std::optional<NewFile>& backup = (*record->backups)[i]) {
        backup->digest.checksum = earlierChecksumOf(bytesOfNewFile(fs, BackupReplacements[i]));
        backup->bornNanoseconds = 0;
      }
    }
  }
  if (record->originals) {
    for (OldFile& old : *record->originals) old.changedNanoseconds = 0;
  }
  if (format == RecordFormat::Second) {
    record->originals.reset();
    record->backups.reset();
  }
  fs.setFile(CommitName, formatCommitRecord(*record));
}

// A commit interrupted after renamesMade renames, its record as a run of
// that format left it.
MemoryFileSystem committedInFormat(int renamesMade, RecordFormat format) {
  MemoryFileSystem fs = testing::committedWithRenamesMade(renamesMade);
  if (format != PresentRecordFormat) rewriteRecordAs(fs, format);
  return fs;
}

// A commit interrupted at its first rename whose named file another user
// owns, or may write.
MemoryFileSystem committedWithForeign(const std::string& name, unsigned mode) {
  MemoryFileSystem fs = testing::committedWithRenamesMade(0);
  if (mode == 0) {
    fs.setOwnerOf(name, 666, 666);
  } else {
    fs.setFile(name, *fs.file(name), mode);
  }
  return fs;
}

// A file name as part of a test name: REVIEW.TMP -> REVIEW_TMP.
std::string identifierOf(std::string name) {
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name;
}

// The file an AlteredAtItsLength row alters.
std::string alteredFileOf(const RecoveryCase& c) {
  for (const std::string& name : testing::TransientFiles) {
    if (c.name.ends_with("_" + identifierOf(name))) return name;
  }
  ADD_FAILURE() << c.name << " names no file";
  return {};
}

std::vector<RecoveryCase> recoveryCases() {
  std::vector<RecoveryCase> cases = {
      {"NoRenameMade", [] { return testing::committedWithRenamesMade(0); }, Did::Finished, sorted},
      {"TwoRenamesMade", [] { return testing::committedWithRenamesMade(2); }, Did::Finished,
       sorted},
      {"EveryRenameMade", [] { return testing::committedWithRenamesMade(4); }, Did::Finished,
       sorted},
      // A power cut can persist the record's entry before a work file's:
      // nothing was renamed, so the commit is given up and the run sorts.
      {"AWorkFileMissingBeforeAnyRename",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(0);
         fs.erase("INDEX.TMP");
         return fs;
       },
       Did::Abandoned, sorted},
      {"AWorkFileMissingAfterARename",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(1);
         fs.erase("INDEX.TMP");
         return fs;
       },
       Did::Refused, unchanged, 13},
      {"ARecordOfFormat3", [] { return committedInFormat(2, RecordFormat::Third); }, Did::Finished,
       sorted},
      {"ARecordOfFormat2", [] { return committedInFormat(2, RecordFormat::Second); }, Did::Finished,
       sorted},
      {"ATornRecord",
       [] {
         MemoryFileSystem fs = testing::committedWithRenamesMade(0);
         const std::string record = *fs.file(CommitName);
         fs.setFile(CommitName, record.substr(0, record.size() / 2));
         return fs;
       },
       Did::Nothing, sorted},
      {"ARecordNamingOtherFiles",
       [] {
         // Well formed, its check line right, but naming a file of the user's.
         std::string text = "ce-sort commit 2\nNOTES.TXT REVIEW.CED 5 0000000000000000\n";
         text += "check " + hex(earlierChecksumOf(text)) + "\n";
         return withRecord(text);
       },
       Did::Nothing, sorted},
      {"ARecordOfTheFirstFormat",
       [] {
         // Its checksums cannot be checked, and its renames may be half
         // made: it is left alone.
         MemoryFileSystem fs = testing::committedWithRenamesMade(2);
         fs.writeInPlace(CommitName, 0, "ce-sort commit 1");
         return fs;
       },
       Did::Refused, unchanged, 13},
      {"ARecordLongerThanAnyRecord", [] { return withRecord(std::string(100000, 'x')); },
       Did::Nothing, sorted},
      // Files another user planted or may write are never acted on.
      {"ARecordOfAnotherUser", [] { return committedWithForeign(CommitName, 0); }, Did::Refused,
       unchanged, 18},
      {"AWorkFileOfAnotherUser", [] { return committedWithForeign("REVIEW.TMP", 0); }, Did::Refused,
       unchanged, 18},
      {"AWorkFileOthersMayWrite", [] { return committedWithForeign("TITLE.TMP", 0666); },
       Did::Refused, unchanged, 18},
  };
  // A work file of the right length whose bytes are not those the record
  // names is no file of the commit: nothing was renamed, so it is given up.
  // So too for a staged backup so altered: the backup set could not be
  // whole. Its modification time put back, the bytes still tell. The rows
  // name their file by its place in the list of names.
  for (const std::string& name : testing::TransientFiles) {
    if (name == CommitName) continue;
    for (const std::string altered : {"AlteredAtItsLength_", "AlteredWithItsTimeKept_"}) {
      cases.push_back({altered + identifierOf(name), nullptr, Did::Abandoned, sortedAsFound});
    }
  }
  return cases;
}

class RecoveryTest : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryTest, SettlesTheCommitItFinds) {
  const RecoveryCase& c = GetParam();
  MemoryFileSystem fs =
      c.disk != nullptr
          ? c.disk()
          : committedThenAltered(alteredFileOf(c), c.name.starts_with("AlteredWithItsTimeKept_"));
  const DirectoryImage found = testing::filesWithoutLog(fs);
  const testing::RunResult run = testing::runOn(fs);

  EXPECT_EQ(run.outcome, c.did == Did::Refused ? RunOutcome::Failed : RunOutcome::Completed);
  EXPECT_EQ(run.report.finishedInterrupted, c.did == Did::Finished);
  EXPECT_EQ(run.report.abandonedInterrupted, c.did == Did::Abandoned);
  DirectoryImage expected = c.leaves(found);
  if (c.did == Did::Refused) expected[LogName] = logRecord(c.code, 845);
  EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
}

INSTANTIATE_TEST_SUITE_P(Records, RecoveryTest, ::testing::ValuesIn(recoveryCases()),
                         testing::caseName<RecoveryCase>);

// Another program edits one database file in place after a run was killed
// at one of its renames: the edit is never lost. A file already renamed is
// still the renamed file, edit and all, and the rest is finished; a file
// not yet renamed is changed since: before any rename the commit is given
// up and the edited database sorted; after one, nothing is changed and the
// run fails.
TEST(RecoveryEditTest, AnEditAfterAKillAtAnyRenameIsKept) {
  const auto edit = [](DirectoryImage& image, const std::string& name) { image.at(name)[0] = 'Z'; };
  for (int renamesMade = 0; renamesMade <= 4; ++renamesMade) {
    for (std::size_t i = 0; i < testing::DatabaseFiles.size(); ++i) {
      const std::string& edited = testing::DatabaseFiles[i];
      SCOPED_TRACE(edited + " edited after " + std::to_string(renamesMade) + " renames");
      MemoryFileSystem fs = testing::committedWithRenamesMade(renamesMade);
      fs.writeInPlace(edited, 0, "Z");
      const DirectoryImage found = testing::filesWithoutLog(fs);
      const testing::RunResult run = testing::runOn(fs);

      const bool renamed = static_cast<int>(i) < renamesMade;
      DirectoryImage expected;
      if (renamed) {
        // Finished, then the database with the edit sorted as any other.
        DirectoryImage finished = testing::sortedSmallDatabase();
        edit(finished, edited);
        expected = testing::expectedAfterRun(finished);
        EXPECT_TRUE(run.report.finishedInterrupted);
      } else if (renamesMade == 0) {
        DirectoryImage edits = testing::smallDatabase();
        edit(edits, edited);
        expected = testing::expectedAfterRun(edits);
        EXPECT_TRUE(run.report.abandonedInterrupted);
        EXPECT_EQ(run.report.abandonReason, edited + " changed since");
      } else {
        expected = found;
        expected[LogName] = logRecord(13, 845);
      }
      EXPECT_EQ(run.outcome,
                renamed || renamesMade == 0 ? RunOutcome::Completed : RunOutcome::Failed);
      EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
    }
  }
}

// Another program appends a review while a run recovers a commit nothing of
// which was renamed: at each call up to the recovery's look at REVIEW.CED.
// The commit is given up and the review sorted in; and wherever the power
// then goes, the next run keeps it too.
TEST(RecoveryEditTest, AReviewAppendedDuringARecoveryBeforeItsLookIsKept) {
  const MemoryFileSystem found = testing::committedWithRenamesMade(0);
  MemoryFileSystem probe = found.snapshot();
  testing::runOn(probe);
  // The last status of REVIEW.CED before the first rename of the recovery.
  std::size_t look = 0;
  for (std::size_t i = 0; i < probe.calls().size(); ++i) {
    const auto& call = probe.calls()[i];
    if (call.operation == FileOperation::Replace) break;
    if (call.operation == FileOperation::Status && call.name == "REVIEW.CED") look = i + 1;
  }
  ASSERT_GT(look, 0u);
  const std::string appended = testing::review(77);
  DirectoryImage grown = testing::smallDatabase();
  grown["REVIEW.CED"] += appended;
  const DirectoryImage expected = testing::expectedAfterRun(grown);
  for (std::size_t k = 1; k <= look; ++k) {
    SCOPED_TRACE("appended at call " + std::to_string(k));
    MemoryFileSystem fs = found.snapshot();
    std::size_t seen = 0;
    fs.setHook([&](const MemoryFileSystem::Call&) {
      if (++seen == k) fs.appendToFile("REVIEW.CED", appended);
    });
    EXPECT_EQ(testing::runOn(fs).outcome, RunOutcome::Completed);
    EXPECT_EQ(testing::describeDifference(expected, testing::filesWithoutLog(fs)), "");
    for (const MemoryFileSystem::CrashState& state : fs.crashStates()) {
      SCOPED_TRACE(state.description);
      MemoryFileSystem next = fs.snapshot();
      next.crash(state);
      EXPECT_EQ(testing::runOn(next).outcome, RunOutcome::Completed);
      EXPECT_EQ(testing::describeDifference(expected, testing::filesWithoutLog(next)), "");
    }
  }
}

// Every call of a recovery fails in turn, with the errors a real disk gives
// (a resource limit, a permission, an I/O error): the failing run changes
// nothing it cannot finish, and a run under normal limits after it leaves
// the sorted database. A staged backup that cannot be renamed into its set
// fails nothing: the commit is finished and the set, which could not be
// whole, is not kept at all.
TEST(RecoveryFailureTest, EveryFailedCallOfARecoveryCostsNothing) {
  for (const bool backups : {false, true}) {
    const MemoryFileSystem found = testing::committedWithRenamesMade(1, backups);
    MemoryFileSystem probe = found.snapshot();
    testing::runOn(probe, run::RunOptions{false, backups});
    const std::size_t calls = probe.callCount();
    for (std::size_t k = 1; k <= calls; ++k) {
      for (const int error : {EMFILE, EACCES, EIO}) {
        SCOPED_TRACE((backups ? "with backups, " : "") + std::string("call ") + std::to_string(k) +
                     " fails with " + std::to_string(error));
        MemoryFileSystem fs = found.snapshot();
        fs.failCall(k, error);
        const MemoryFileSystem::Call& call = probe.calls()[k - 1];
        const bool placingBackup =
            call.operation == FileOperation::Replace && call.name.starts_with("CE-SORT.BK");
        const testing::RunResult failed = testing::runOn(fs, run::RunOptions{false, backups});
        if (placingBackup) {
          EXPECT_EQ(failed.outcome, RunOutcome::Completed);
          EXPECT_EQ(failed.report.interruptedBackupsNotKept, call.to + " could not be replaced");
          EXPECT_FALSE(fs.exists("CE-SORT.CMT"));
        }
        MemoryFileSystem next = fs.snapshot();
        EXPECT_EQ(testing::runOn(next, run::RunOptions{false, backups}).outcome,
                  RunOutcome::Completed);
        DirectoryImage expected = testing::sortedSmallDatabase();
        if (backups && !placingBackup) expected = sortedWithBackups();
        EXPECT_EQ(testing::describeDifference(expected, testing::filesWithoutLog(next)), "");
      }
    }
  }
}

// The database files of an image, the rest left out.
DirectoryImage databaseFilesOf(const DirectoryImage& image) {
  DirectoryImage four;
  for (const std::string& name : testing::DatabaseFiles) {
    if (image.contains(name)) four[name] = image.at(name);
  }
  return four;
}

// A commit of the database's sort interrupted after renamesMade renames, on
// a disk of the kind prepare makes.
template <typename Prepare>
MemoryFileSystem committedOn(const DirectoryImage& image, bool backups, int renamesMade,
                             Prepare prepare) {
  MemoryFileSystem fs;
  prepare(fs);
  fs.setFiles(image);
  fs.failOperation(FileOperation::Replace, renamesMade + 1, EIO);
  EXPECT_EQ(testing::runOn(fs, run::RunOptions{false, backups}).outcome, RunOutcome::Failed);
  fs.erase(LogName);
  return fs.snapshot();
}

void withoutLastingIdentities(MemoryFileSystem& fs) { fs.withoutLastingIdentities(); }

// After a run was killed at one of its renames, a database file is changed
// so that its inode number, length and modification time stay: an edit in
// place with the modification time put back (touch -r, cp -p, rsync
// --inplace -t), or a chmod. The change is never finished over. A record of
// the present format tells by the change time: a file not yet renamed is
// changed since (given up before any rename, 13 after one), a renamed file
// is still the renamed file, change and all, and the rest is finished. A
// record of format 3 or 2 tells a file not renamed by its times against
// the record's own (format 2 never gives up), a renamed file by its bytes.
TEST(RecoveryIdentityTest, AChangeThatKeepsTheModificationTimeIsNeverFinishedOver) {
  enum class Change { EditWithTimePutBack, Chmod };
  const auto edit = [](DirectoryImage& image, const std::string& name) { image.at(name)[0] = 'Z'; };
  for (const RecordFormat format :
       {RecordFormat::Fourth, RecordFormat::Third, RecordFormat::Second}) {
    for (const Change change : {Change::EditWithTimePutBack, Change::Chmod}) {
      for (int renamesMade = 0; renamesMade < 4; ++renamesMade) {
        for (std::size_t i = 0; i < testing::DatabaseFiles.size(); ++i) {
          const std::string& changed = testing::DatabaseFiles[i];
          const bool edited = change == Change::EditWithTimePutBack;
          SCOPED_TRACE("format " + std::to_string(static_cast<int>(format)) + ", " + changed +
                       (edited ? " edited, its time put back," : " given other bits") + " after " +
                       std::to_string(renamesMade) + " renames");
          MemoryFileSystem fs = committedInFormat(renamesMade, format);
          if (edited) {
            const std::int64_t modified = fs.statusAsIs(changed)->modifiedNanoseconds;
            fs.writeInPlace(changed, 0, "Z");
            fs.setModifiedTime(changed, modified);
          } else {
            fs.setModeOf(changed, 0640);
          }
          const DirectoryImage found = testing::filesWithoutLog(fs);
          const testing::RunResult run = testing::runOn(fs);

          const bool renamed = static_cast<int>(i) < renamesMade;
          DirectoryImage expected;
          if (renamed && (format == RecordFormat::Fourth || !edited)) {
            DirectoryImage finished = testing::sortedSmallDatabase();
            if (edited) edit(finished, changed);
            expected = testing::expectedAfterRun(finished);
            EXPECT_TRUE(run.report.finishedInterrupted);
          } else if (!renamed && renamesMade == 0 && format != RecordFormat::Second) {
            DirectoryImage edits = testing::smallDatabase();
            if (edited) edit(edits, changed);
            expected = testing::expectedAfterRun(edits);
            EXPECT_TRUE(run.report.abandonedInterrupted);
            EXPECT_EQ(run.report.abandonReason, changed + " changed since");
          } else {
            expected = found;
            expected[LogName] = logRecord(13, 845);
            EXPECT_EQ(run.outcome, RunOutcome::Failed);
          }
          EXPECT_FALSE(!renamed && run.report.finishedInterrupted);
          EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
        }
      }
    }
  }
}

// After a run was killed at one of its renames, the user takes a work file
// not yet renamed away and puts a copy of its database file in place of
// that file (rm REVIEW.TMP; cp REVIEW.CED R.new; mv R.new REVIEW.CED): the
// copy gets the freed inode number, as on ext4. It is no renamed work file,
// by its birth time, by its bytes where the file system keeps no birth time,
// and by its bytes for a record of format 3: the commit is never finished.
TEST(RecoveryIdentityTest, AFreedInodeNumberTakenAgainIsNoRenamedWorkFile) {
  enum class Disk { Present, WithoutBirthTimes, Format3 };
  for (const Disk disk : {Disk::Present, Disk::WithoutBirthTimes, Disk::Format3}) {
    for (int renamesMade = 0; renamesMade < 4; ++renamesMade) {
      for (std::size_t i = static_cast<std::size_t>(renamesMade); i < Replacements.size(); ++i) {
        const std::string work(Replacements[i].work);
        const std::string target(Replacements[i].target);
        SCOPED_TRACE(std::string(disk == Disk::Present             ? "present format"
                                 : disk == Disk::WithoutBirthTimes ? "no birth times"
                                                                   : "format 3") +
                     ", " + work + " taken after " + std::to_string(renamesMade) + " renames");
        MemoryFileSystem fs;
        if (disk == Disk::WithoutBirthTimes) {
          fs = committedOn(testing::smallDatabase(), false, renamesMade,
                           [](MemoryFileSystem& made) { made.withoutBirthTimes(); });
        } else {
          fs = committedInFormat(renamesMade,
                                 disk == Disk::Format3 ? RecordFormat::Third : PresentRecordFormat);
        }
        const std::uint64_t inode = fs.statusAsIs(work)->inode;
        fs.erase(work);
        fs.reuseInodeNumber(inode);
        fs.setFile("R.new", *fs.file(target));
        fs.rename("R.new", target);
        ASSERT_EQ(fs.statusAsIs(target)->inode, inode);
        const DirectoryImage found = testing::filesWithoutLog(fs);
        const testing::RunResult run = testing::runOn(fs);

        EXPECT_EQ(run.outcome, RunOutcome::Failed);
        EXPECT_FALSE(run.report.finishedInterrupted);
        DirectoryImage expected = found;
        expected[LogName] = logRecord(13, 845);
        EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
      }
    }
  }
}

// Where inode numbers do not outlast a remount (FAT, FUSE), the files are
// told by content: an old file edited at its length is no old file, a work
// file altered at its length no work file of the commit, and a database
// file of the new length no renamed work file unless its bytes are those.
TEST(RecoveryWithoutLastingIdentitiesTest, FilesAreToldByTheirContent) {
  {
    SCOPED_TRACE("INDEX.CED edited at its length");
    MemoryFileSystem fs = committedOn(testing::smallDatabase(), false, 0, withoutLastingIdentities);
    fs.writeInPlace("INDEX.CED", 0, "Z");
    EXPECT_TRUE(testing::runOn(fs).report.abandonedInterrupted);
  }
  {
    SCOPED_TRACE("TITLE.TMP altered at its length");
    MemoryFileSystem fs = committedOn(testing::smallDatabase(), false, 0, withoutLastingIdentities);
    fs.writeInPlace("TITLE.TMP", 0, "Z");
    EXPECT_TRUE(testing::runOn(fs).report.abandonedInterrupted);
  }
  {
    // No blank title: the old and the new files have the same lengths.
    SCOPED_TRACE("INDEX.TMP gone, INDEX.CED of the new length but old");
    const DirectoryImage image = testing::database({"Mango", "Kiwi", "Apple"});
    MemoryFileSystem fs = committedOn(image, false, 0, withoutLastingIdentities);
    fs.erase("INDEX.TMP");
    EXPECT_TRUE(testing::runOn(fs).report.abandonedInterrupted);
    EXPECT_EQ(testing::describeDifference(databaseFilesOf(testing::expectedAfterRun(image)),
                                          databaseFilesOf(fs.files())),
              "");
  }
}

// A staged backup that is a copy (no hard links) altered at its length is
// no backup of the commit: nothing renamed yet, the commit is given up and
// the -b run makes a whole set. Once something is renamed, a broken backup
// is dropped and the database finished.
TEST(RecoveryBackupTest, ABrokenStagedBackupGivesUpOnlyACommitNothingOfWhichIsRenamed) {
  {
    SCOPED_TRACE("a copy altered before any rename");
    MemoryFileSystem fs = committedOn(testing::smallDatabase(), true, 0,
                                      [](MemoryFileSystem& disk) { disk.withoutHardLinks(); });
    fs.writeInPlace("CE-SORT.BK2", 0, "Z");
    const testing::RunResult run = testing::runOn(fs, run::RunOptions{false, true});
    EXPECT_TRUE(run.report.abandonedInterrupted);
    EXPECT_EQ(testing::describeDifference(sortedWithBackups(), testing::filesWithoutLog(fs)), "");
  }
  {
    SCOPED_TRACE("one missing after a rename");
    MemoryFileSystem fs = testing::committedWithRenamesMade(1, true);
    fs.erase("CE-SORT.BK2");
    const testing::RunResult run = testing::runOn(fs, run::RunOptions{false, true});
    EXPECT_EQ(run.outcome, RunOutcome::Completed);
    EXPECT_TRUE(run.report.finishedInterrupted);
    EXPECT_EQ(testing::describeDifference(databaseFilesOf(testing::sortedSmallDatabase()),
                                          databaseFilesOf(fs.files())),
              "");
  }
}

// A commit whose database files are in place and whose backups cannot all
// be: a .BAK name the user may not rename over (immutable, another user's
// in a sticky directory) or that something else stands under. The run
// finishes the commit without the set (the older one stays whole where
// none of the new one is in place, else no set stays), says so, and every
// later run completes: no backup keeps a commit from being finished.
TEST(RecoveryBackupTest, ABackupThatCannotBePutInPlaceNeverKeepsTheCommitFromFinishing) {
  struct Case {
    const char* name;
    int renamesMade;
    std::function<void(MemoryFileSystem&)> block;
    std::string why;
    bool olderSetStays;
    std::function<void(MemoryFileSystem&)> arrange = {};
  };
  const std::vector<Case> cases = {
      {"an immutable REVIEW.BAK", 3, [](MemoryFileSystem& fs) { fs.setImmutable("REVIEW.BAK"); },
       "REVIEW.BAK cannot be replaced", true},
      {"an immutable LATEST.BAK, renames to make", 1,
       [](MemoryFileSystem& fs) { fs.setImmutable("LATEST.BAK"); }, "LATEST.BAK cannot be replaced",
       true},
      {"another user's REVIEW.BAK in a sticky directory", 3,
       [](MemoryFileSystem& fs) { fs.setOwnerOf("REVIEW.BAK", 1001, 1001); },
       "REVIEW.BAK cannot be replaced", true,
       // The database the user's own from before the commit: an owner given
       // afterwards would be a change of it.
       [](MemoryFileSystem& fs) {
         fs.setDirectoryMode(01777);
         fs.setDirectoryOwner(0, 0);
         fs.setUser(1000, 1000);
         fs.withoutCapabilities();
         for (const std::string& name : fs.names()) fs.setOwnerOf(name, 1000, 1000);
       }},
      {"a directory under INDEX.BAK", 3,
       [](MemoryFileSystem& fs) { fs.setEntry("INDEX.BAK", MemoryFileSystem::Kind::Directory); },
       "INDEX.BAK is not a regular file of its own", true},
      {"REVIEW.BAK put in place, then an immutable TITLE.BAK", 3,
       [](MemoryFileSystem& fs) {
         fs.replace("CE-SORT.BK1", "REVIEW.BAK");
         fs.setImmutable("TITLE.BAK");
       },
       "TITLE.BAK cannot be replaced", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem fs = testing::committedWithRenamesMade(c.renamesMade, true, c.arrange);
    DirectoryImage older;
    for (const std::string& name : testing::BackupFiles) {
      older[name] = "older " + name;
      fs.setFile(name, older[name]);
    }
    c.block(fs);
    const DirectoryImage before = fs.files();
    for (const bool backups : {false, true}) {
      SCOPED_TRACE(backups ? "with -b" : "without -b");
      MemoryFileSystem run = fs.snapshot();
      const testing::RunResult result = testing::runOn(run, run::RunOptions{false, backups});
      EXPECT_EQ(result.outcome, RunOutcome::Completed);
      EXPECT_TRUE(result.report.finishedInterrupted);
      EXPECT_EQ(result.report.interruptedBackupsNotKept, c.why);
      EXPECT_EQ(run::summaryLine(result.report),
                "finished an interrupted replacement without its backups: " + c.why);
      DirectoryImage expected = testing::sortedSmallDatabase();
      for (const std::string& name : testing::BackupFiles) {
        // Where no set can stay, what may not be taken out stays all the same.
        const bool kept = c.olderSetStays || name == "TITLE.BAK";
        if (kept && before.contains(name)) expected[name] = older.at(name);
      }
      EXPECT_EQ(testing::describeDifference(expected, testing::filesWithoutLog(run)), "");
      const testing::RunResult again = testing::runOn(run, run::RunOptions{false, backups});
      EXPECT_EQ(again.outcome, RunOutcome::Completed);
      EXPECT_FALSE(again.report.finishedInterrupted);
    }
  }
}

// A commit given up (INDEX.CED edited since) and the power lost at the
// abandon's second directory flush, into every state it can leave; then
// REVIEW.CED edited too: the record never comes back without its work
// files, and the next run completes.
TEST(RecoveryEditTest, APowerLossWhileACommitIsGivenUpLeavesNothingThatBlocks) {
  MemoryFileSystem found = testing::committedWithRenamesMade(0);
  found.writeInPlace("INDEX.CED", 0, "Z");
  MemoryFileSystem probe = found.snapshot();
  testing::runOn(probe);
  std::uint64_t second = 0;
  int syncs = 0;
  for (std::size_t k = 0; k < probe.calls().size(); ++k) {
    if (probe.calls()[k].operation == FileOperation::SyncDirectory && ++syncs == 2) {
      second = k + 1;
      break;
    }
  }
  ASSERT_GT(second, 0u);
  MemoryFileSystem fs = found.snapshot();
  fs.powerOffAt(second);
  testing::runOn(fs);
  for (const MemoryFileSystem::CrashState& state : fs.crashStates()) {
    SCOPED_TRACE(state.description);
    MemoryFileSystem next = fs.snapshot();
    next.crash(state);
    next.writeInPlace("REVIEW.CED", 0, "Y");
    EXPECT_EQ(testing::runOn(next).outcome, RunOutcome::Completed);
  }
}

// The decision alone, for every mix of states that matters.
TEST(RecoveryDecisionTest, FinishesAbandonsOrRefusesByWhatWasRenamed) {
  using S = ReplacementState;
  using D = RecoveryDecision;
  struct Case {
    std::vector<S> states;
    bool namesOldFiles;
    D decision;
  };
  const Case cases[] = {
      {{S::ToRename, S::ToRename, S::ToRename, S::ToRename}, true, D::Finish},
      {{S::Renamed, S::Renamed, S::ToRename, S::ToRename}, true, D::Finish},
      {{S::Renamed, S::Renamed, S::Renamed, S::Renamed}, false, D::Finish},
      {{S::ToRename, S::Blocked, S::ToRename, S::ToRename}, true, D::Abandon},
      {{S::Blocked, S::Blocked, S::Blocked, S::Blocked}, true, D::Abandon},
      {{S::Renamed, S::Blocked, S::ToRename, S::ToRename}, true, D::Refuse},
      {{S::ToRename, S::Unknown, S::ToRename, S::ToRename}, true, D::Refuse},
      {{S::ToRename, S::Blocked, S::ToRename, S::ToRename}, false, D::Refuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decideRecovery(c.states, c.namesOldFiles), c.decision);
  }
}

}  // namespace
}  // namespace cesort::commit
