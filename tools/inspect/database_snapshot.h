// What ce-inspect finds in a database directory, read without writing,
// creating or deleting anything: the four database files with their bytes,
// the work files and the record of an interrupted replacement that a run
// leaves when it is cut short, and the backups of an earlier run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/error_log_view.h"
#include "plan/run_plan.h"

namespace cesort::tools {

// One file as found.
struct FileState {
  std::string name;
  int recordLength = 0;
  bool present = false;
  // The name is a symbolic link (its target is what is shown and read).
  bool symbolicLink = false;
  // Why the file could not be read; empty when it was read (or is missing).
  std::string problem;
  std::uint64_t size = 0;
  // The contents, from the start; kept only for the files whose records are
  // shown, and of those the records shown or checked.
  std::string bytes;
  // Where the file is missing: a name there that differs from it only in
  // letter case ("index.ced"), the first in byte order; empty when none.
  std::string inOtherCase;

  bool readable() const { return present && problem.empty(); }
  std::uint64_t wholeRecords() const;
  // Bytes after the last whole record.
  std::uint64_t fragmentBytes() const;
  // Whether record n (from 1) was read: it starts within the bytes kept,
  // or at or past the end of the file.
  bool recordKept(std::uint64_t n) const;
  // Record n (from 1) as ce-sort reads it: bytes past the end read as zero.
  // Empty when the record starts at or past the end of the file, or was not
  // read.
  std::optional<std::string> record(std::uint64_t n) const;
};

struct DatabaseSnapshot {
  std::filesystem::path directory;
  FileState review;
  FileState index;
  FileState title;
  FileState latest;
  // The work files there, REVIEW.TMP, INDEX.TMP, TITLE.TMP and CE-SORT.LST,
  // in that order.
  std::vector<std::string> workFiles;
  // The staged backups there, CE-SORT.BK1 to CE-SORT.BK4, in that order: a
  // -b run was cut short while it made or committed its backups.
  std::vector<std::string> stagedBackups;
  // CE-SORT.LCK is there: the lock file, which the first run that takes the
  // lock makes and every run keeps; and CE-SORT.LKN, one a run was killed
  // making.
  bool lockFile = false;
  bool lockDraft = false;
  // CE-SORT.CMT is there: a run was cut short while it replaced the database
  // files.
  bool interruptedReplacement = false;
  // What the next run does with it, settled as the run settles it: the
  // verdict, and for one given up or refused, which file and why (the
  // code of the refusal); for a record that cannot be read, why.
  enum class Replacement { Finish, Abandon, Refuse, NoCommit, Unreadable };
  Replacement replacement = Replacement::Finish;
  std::string replacementProblem;
  int replacementCode = 0;
  // The backups there, REVIEW.BAK, INDEX.BAK, TITLE.BAK and LATEST.BAK in
  // that order, with their sizes (their bytes are not read).
  std::vector<FileState> backups;
  // The error log CE-SORT.ERR, its last records.
  ErrorLogState errorLog;
  // The review count: the review file's length in records, rounded to the
  // nearest whole number.
  std::uint64_t reviewCount = 0;
  // What the next plain ce-sort run would do, its plan made by the run's own
  // code as a dry run makes it; and what a -b run would do, where its line
  // or the names it changes differ, or where a .BAK set stands that it would
  // keep or replace.
  plan::RunPlan nextRun;
  std::optional<plan::RunPlan> nextBackupRun;

  // The title of review n as ce-sort reads it: 60 zero bytes past the end of
  // the title file.
  std::string titleOf(std::uint64_t n) const;
};

// The parts of a latest slot record: the entry text, and the entry number,
// which names a review by its record number.
std::string_view entryTextField(std::string_view slot);
std::string_view entryNumberField(std::string_view slot);

// The entry number as ce-sort reads it: spaces, then digits up to the first
// byte that is not one; no digit there reads as 0, which names no review.
std::uint64_t entryNumberOf(std::string_view slot);

// A slot whose entry number is five spaces: cleared by a sort that dropped
// the review it named.
bool isClearedSlot(std::string_view slot);

// The most records of a file ce-inspect reads: as many as a record count
// can be (over it, a run refuses the database).
inline constexpr std::uint64_t MostRecordsRead = 32767;

// Reads the directory. Throws std::runtime_error, naming the reason, when it
// is not a directory that can be looked into. Every file is opened
// read-only; a name that is not a regular file is reported, not opened.
// Of INDEX.CED, TITLE.CED and LATEST.CED only the records the report shows
// (the first rowsShown) or a check needs (the titles of the reviews
// counted, latest slots 1 to 10) are read, never more than MostRecordsRead
// of one, in pieces: a file of any length costs what those records do.
DatabaseSnapshot readDatabase(const std::filesystem::path& directory,
                              std::uint64_t rowsShown = MostRecordsRead);

}  // namespace cesort::tools
