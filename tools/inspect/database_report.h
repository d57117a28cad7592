// What ce-inspect finds in a database directory: the files, the records and
// the checks, gathered without writing, creating or deleting anything, then
// printed as a report.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cesort::tools {

// The checks, in the order the report shows them.
enum class CheckId {
  FilesPresent,     // REVIEW.CED, INDEX.CED and TITLE.CED are there and readable
  SameRecordCount,  // the three parallel files hold the same number of records
  NoFragments,      // no file ends with part of a record
  LatestSlots,      // slots 1 to 10 name existing reviews
  NoWorkFiles,      // no REVIEW.TMP, INDEX.TMP or TITLE.TMP left behind
  TitlesInOrder,    // titles non-decreasing and none blank: ce-sort leaves it alone
  Capacity,         // the review count is within the capacity
};

struct CheckResult {
  CheckId id;
  bool passed = false;
  // One line: what was checked and what was found.
  std::string verdict;
};

// One file of the database as found.
struct FileState {
  std::string name;
  int recordLength = 0;
  bool present = false;
  // Why the file could not be read; empty when it was read (or is missing).
  std::string problem;
  std::uint64_t size = 0;
  // The contents; not kept for the review file, of which only the size counts.
  std::string bytes;

  bool readable() const { return present && problem.empty(); }
  std::uint64_t wholeRecords() const;
  // Bytes after the last whole record.
  std::uint64_t fragmentBytes() const;
  // Record n (from 1) as ce-sort reads it: bytes past the end read as zero.
  // Empty when the record starts at or past the end of the file.
  std::optional<std::string> record(std::uint64_t n) const;
};

struct DatabaseReport {
  std::filesystem::path directory;
  FileState review;
  FileState index;
  FileState title;
  FileState latest;
  // The work files that exist, in creation order.
  std::vector<std::string> workFiles;
  // The review count: the review file's length in records, rounded to the
  // nearest whole number.
  std::uint64_t reviewCount = 0;
  std::vector<CheckResult> checks;

  bool allPassed() const;
  const CheckResult& check(CheckId id) const;
};

// Throws std::runtime_error when directory is not a directory that can be
// looked into. Every file is opened read-only; a missing one is reported.
DatabaseReport inspectDatabase(const std::filesystem::path& directory);

struct ReportOptions {
  // The most rows of the record table and of the slot table; all when empty.
  std::optional<std::uint64_t> rowLimit = 20;
};

void printReport(std::ostream& out, const DatabaseReport& report, const ReportOptions& options);

// The bytes with every one outside printable ASCII shown as \xHH (hex), a
// run of four or more equal such bytes as \xHH{count}, a backslash as \\ and a
// double quote as \". A '{' right after an escape is shown as \x7B, so the
// text reads back to the bytes without doubt.
std::string visibleBytes(std::string_view bytes);

}  // namespace cesort::tools
