/*
 * Writes the whole inspection report to a stream as plain text, one section after another.
 * printReport builds a Printer over the caller's snapshot and options and calls its sections in
 * the order they appear in the report. The sections share no results: each works out its rows from
 * the snapshot, so a change to one leaves the others as they were. Record bytes are turned into
 * visible text before they are measured or padded, and both tables collect their rows first
 * because a column's width depends on its longest cell.
 */
#include "inspect/report_printer.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/title_rules.h"
#include "common/wording.h"
#include "inspect/visible_text.h"

namespace cesort::tools {
namespace {

// The column of file names in the list of files: the longest name of a file
// the list shows, and two spaces.
constexpr std::size_t NameWidth = [] {
  std::size_t longest = base::CommitRecordFileName.size();
  // The braced list compiles only while the three name arrays have the same type, so the same
  // number of names.
  for (const auto& names : {base::DatabaseFileNames, base::WorkFileNames, base::BackupFileNames}) {
    for (std::string_view name : names) longest = std::max(longest, name.size());
  }
  return longest + 2;
}();

// The database file a backup keeps: REVIEW.CED for REVIEW.BAK, and so on.
std::string_view backedUpFileName(std::string_view backupName) {
  // The two arrays are parallel: a backup and the database file it keeps stand at the same index,
  // so their orders must change together.
  for (std::size_t file = 0; file < base::BackupFileNames.size(); ++file) {
    if (base::BackupFileNames[file] == backupName) return base::DatabaseFileNames[file];
  }
  return "?";
}

// Left or right in a column of `width` characters, as the terminal counts them.
std::string rightAligned(const std::string& text, std::size_t width) {
  // Counts characters, not bytes: "Éclat" is 6 bytes but 5 columns, so a width of 8 adds 3 spaces.
  // A text as wide as the column or wider comes back whole, which also keeps the unsigned
  // subtraction from wrapping.
  const std::size_t shown = shownWidth(text);
  return shown >= width ? text : std::string(width - shown, ' ') + text;
}

std::string leftAligned(const std::string& text, std::size_t width) {
  const std::size_t shown = shownWidth(text);
  return shown >= width ? text : text + std::string(width - shown, ' ');
}

std::string withoutTrailingSpaces(std::string_view text) {
  // Empty or all-space text gives npos and so an empty string. For "AB  " the last other character
  // is at 1, so 2 characters stay. Only spaces are dropped; a trailing tab or zero byte remains to
  // be shown.
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

// Holds references only, so the stream, snapshot and options must outlive it. Its methods change
// nothing but the stream.
class Printer {
 public:
  // Without a row limit, limit_ becomes the largest 64-bit value and drops out of the std::min
  // calls in records() and slots(), which leaves MostRecordsRead as the cap.
  Printer(std::ostream& out, const DatabaseSnapshot& snapshot, const ReportOptions& options)
      : out_(out),
        snapshot_(snapshot),
        options_(options),
        limit_(options.rowLimit.value_or(UINT64_MAX)) {}

  void files() const;
  void records() const;
  void slots() const;
  void nextRun() const;
  void checks(const std::vector<CheckResult>& results) const;

 private:
  std::string quoted(std::string_view text) const {
    return "\"" + (options_.bytes ? visibleBytes(text) : visibleText(text)) + "\"";
  }

  // The table cell of review n's title: quoted without its trailing spaces,
  // or a note.
  std::string titleCell(std::uint64_t n) const {
    // The order of these tests matters: an empty result from record(n) may be called missing only
    // once an unreadable file and a record that was not kept are ruled out. Notes stand without
    // quotes, so a title that reads "(blank)" cannot be taken for one.
    if (!snapshot_.title.readable()) return "(unread)";
    if (!snapshot_.title.recordKept(n)) return "(not read)";
    const std::optional<std::string> record = snapshot_.title.record(n);
    if (!record) return "(missing)";
    if (base::isBlankTitle(*record)) return "(blank)";
    return quoted(withoutTrailingSpaces(*record));
  }

  // Index records are never looked into: always shown byte for byte.
  std::string indexCell(std::uint64_t n) const {
    if (!snapshot_.index.readable()) return "(unread)";
    if (!snapshot_.index.recordKept(n)) return "(not read)";
    const std::optional<std::string> record = snapshot_.index.record(n);
    // Trailing spaces stay here, unlike in a title cell, and the bytes option makes no difference.
    return record ? "\"" + visibleBytes(*record) + "\"" : "(missing)";
  }

  void leftOut(std::uint64_t total, std::uint64_t shown, const char* one, const char* many) const {
    // With 25 rows in all and 20 shown, this reports 5 more. The hint about --all and --limit
    // appears only while fewer than MostRecordsRead rows were shown, since beyond that cap neither
    // option would show another row.
    if (shown < total) {
      out_ << "  (" << total - shown << " more " << (total - shown == 1 ? one : many)
           << (shown < MostRecordsRead ? " not shown; --all or --limit N shows them)\n"
                                       : " not shown: ce-inspect reads no more of a file)\n");
    }
  }

  std::ostream& out_;
  const DatabaseSnapshot& snapshot_;
  const ReportOptions& options_;
  const std::uint64_t limit_;
};

// The first state that applies decides the line: missing, then unreadable, then the sizes. The
// note is added only to a line with sizes, so a missing or unreadable backup does not say what it
// is a backup of.
std::string fileLine(const FileState& file, const char* slotNoun, const std::string& note = "") {
  std::string line = "  " + leftAligned(file.name, NameWidth);
  if (!file.present && !file.inOtherCase.empty()) {
    return line + "missing; " + file.inOtherCase +
           " is there: the database's files must be named in upper case";
  }
  if (!file.present) return line + "missing";
  if (!file.problem.empty()) return line + "cannot be read: " + file.problem;
  line += rightAligned(std::to_string(file.size), 10) + " bytes  " +
          plural(file.wholeRecords(), slotNoun, std::string(slotNoun) + "s") + " of " +
          std::to_string(file.recordLength) + " bytes";
  if (file.fragmentBytes() > 0) {
    line += " and a fragment of " + plural(file.fragmentBytes(), "byte", "bytes");
  }
  return note.empty() ? line : line + "  (" + note + ")";
}

void Printer::files() const {
  out_ << "Files\n";
  out_ << fileLine(snapshot_.review, "record") << '\n'
       << fileLine(snapshot_.index, "record") << '\n'
       << fileLine(snapshot_.title, "record") << '\n'
       << fileLine(snapshot_.latest, "slot") << '\n';
  for (const std::string& name : snapshot_.workFiles) {
    out_ << "  " << leftAligned(name, NameWidth) << "work file\n";
  }
  for (const std::string& name : snapshot_.stagedBackups) {
    out_ << "  " << leftAligned(name, NameWidth) << "staged backup\n";
  }
  if (snapshot_.lockFile) {
    out_ << "  " << leftAligned(std::string(base::LockFileName), NameWidth)
         << "the lock file, kept between runs (harmless to delete while no run is at work)\n";
  }
  if (snapshot_.lockDraft) {
    out_ << "  " << leftAligned(std::string(base::LockDraftFileName), NameWidth)
         << "a lock file a killed run was making: the next run removes it\n";
  }
  if (snapshot_.interruptedReplacement) {
    out_ << "  " << leftAligned(std::string(base::CommitRecordFileName), NameWidth)
         << "a replacement of the database files was interrupted\n";
  }
  for (const FileState& backup : snapshot_.backups) {
    // The list of backups mixes both kinds of file, so the noun follows from the record length.
    out_ << fileLine(backup, backup.recordLength == base::SlotRecordLength ? "slot" : "record",
                     "backup of " + std::string(backedUpFileName(backup.name)))
         << '\n';
  }
  out_ << "\nReviews: " << snapshot_.reviewCount << '\n';
}

void Printer::records() const {
  // A fragment at the end counts as one more record: 10 whole records and a fragment make 11.
  const auto recordsBegun = [](const FileState& file) {
    return file.wholeRecords() + (file.fragmentBytes() > 0 ? 1 : 0);
  };
  // The longest of the three files sets the number of rows, so index and title records without a
  // review still get one.
  const std::uint64_t rows = std::max(
      {snapshot_.reviewCount, recordsBegun(snapshot_.index), recordsBegun(snapshot_.title)});
  const std::uint64_t shown = std::min({rows, limit_, MostRecordsRead});
  // True when the review count includes a fragment. With 12 whole records and a count of 13, row
  // 13 gets the note about a partial record.
  const bool reviewFragmentCounted = snapshot_.review.wholeRecords() < snapshot_.reviewCount;

  struct Row {
    std::string number, title, index, note;
  };
  std::vector<Row> table;
  // Starts at the length of the heading "Title", so short cells cannot make the column narrower
  // than its heading. Only the rows shown can widen it.
  std::size_t titleWidth = 5;
  for (std::uint64_t n = 1; n <= shown; ++n) {
    Row row{std::to_string(n), titleCell(n), indexCell(n), ""};
    if (n > snapshot_.reviewCount) {
      row.note = "no review record";
    } else if (reviewFragmentCounted && n == snapshot_.reviewCount) {
      row.note = "partial review record";
    }
    titleWidth = std::max(titleWidth, shownWidth(row.title));
    table.push_back(std::move(row));
  }

  out_ << "\nRecords: title and index record of each record number\n";
  if (rows == 0) {
    out_ << "  (none)\n";
    return;
  }
  out_ << "  " << rightAligned("Record", 6) << "  " << leftAligned("Title", titleWidth)
       << "  Index\n";
  for (const Row& row : table) {
    std::string line = "  " + rightAligned(row.number, 6) + "  " +
                       leftAligned(row.title, titleWidth) + "  " + row.index;
    if (!row.note.empty()) line += "  [" + row.note + "]";
    out_ << line << '\n';
  }
  leftOut(rows, shown, "record", "records");
}

void Printer::slots() const {
  const FileState& latest = snapshot_.latest;
  out_ << "\nLatest slots";
  if (!latest.present) {
    out_ << ": there is no " << latest.name << '\n';
    return;
  }
  if (!latest.problem.empty()) {
    out_ << ": " << latest.name << " cannot be read\n";
    return;
  }
  const std::uint64_t slots = latest.wholeRecords();
  out_ << " (ce-sort renumbers slots 1 to " << base::SlotLimit << ")\n";
  if (slots == 0) {
    out_ << "  (none)\n";
    return;
  }
  struct Row {
    std::string slot, entry, target, text;
  };
  std::vector<Row> table;
  // The length of the heading "Review", the least width of its column.
  std::size_t targetWidth = 6;
  const std::uint64_t shown = std::min({slots, limit_, MostRecordsRead});
  for (std::uint64_t slot = 1; slot <= shown; ++slot) {
    // The dereference has no check of its own: it relies on the loop keeping slot between 1 and
    // both wholeRecords() and MostRecordsRead.
    const std::string record = *latest.record(slot);
    Row row{std::to_string(slot), "\"" + visibleBytes(entryNumberField(record)) + "\"", "",
            quoted(withoutTrailingSpaces(entryTextField(record)))};
    const std::uint64_t entry = entryNumberOf(record);
    // A cleared slot is recognised before its number is judged, so it is not reported as naming a
    // review that does not exist. titleCell then gets only numbers from 1 to reviewCount; with 20
    // reviews, entry 21 shows "(no review 21)".
    if (isClearedSlot(record)) {
      row.target = "(cleared)";
    } else if (entry < 1 || entry > snapshot_.reviewCount) {
      row.target = "(no review " + std::to_string(entry) + ")";
    } else {
      row.target = titleCell(entry);
    }
    targetWidth = std::max(targetWidth, shownWidth(row.target));
    table.push_back(std::move(row));
  }
  // The spaces after "Entry" make 9 columns: a five-character entry number, its two quotes and the
  // gap of two. An escaped byte in the field makes its row wider.
  out_ << "  " << rightAligned("Slot", 4) << "  Entry    " << leftAligned("Review", targetWidth)
       << "  Entry text\n";
  for (const Row& row : table) {
    out_ << "  " << rightAligned(row.slot, 4) << "  " << row.entry << "  "
         << leftAligned(row.target, targetWidth) << "  " << row.text << '\n';
  }
  leftOut(slots, shown, "slot", "slots");
}

// "REVIEW.CED replaced, CE-SORT.LCK created".
std::string changeList(const std::vector<plan::OverlayFileSystem::NameChange>& changes) {
  using Kind = plan::OverlayFileSystem::NameChange::Kind;
  std::vector<std::string> listed;
  for (const plan::OverlayFileSystem::NameChange& change : changes) {
    // Created, Replaced and Removed are tested by name; whatever other kind there is reads
    // "written", so a new kind needs its own branch here.
    const char* kind = change.kind == Kind::Created    ? "created"
                       : change.kind == Kind::Replaced ? "replaced"
                       : change.kind == Kind::Removed  ? "removed"
                                                       : "written";
    listed.push_back(change.name + " " + kind);
  }
  return joined(listed, ", ");
}

// The names a plain run changes, then what a -b run changes beyond them
// ("; with -b also REVIEW.BAK created, ..."), or, where a -b run does not
// change them all, all that it changes, on a line of its own.
void Printer::nextRun() const {
  using NameChange = plan::OverlayFileSystem::NameChange;
  const plan::RunPlan& plan = snapshot_.nextRun;
  out_ << "\nNext run: " << plan.line << '\n';
  const std::optional<plan::RunPlan>& backupRun = snapshot_.nextBackupRun;
  if (backupRun) out_ << "With -b: " << backupRun->line << '\n';
  // False when there is no plan for a -b run, so the later uses of backupRun behind this flag need
  // no test of their own.
  const bool backupsDiffer = backupRun && backupRun->changes != plan.changes;
  std::vector<NameChange> more;
  bool keepsAll = true;
  if (backupsDiffer) {
    for (const NameChange& change : plan.changes) {
      // Stays true only while each change of the plain run is also found, equal, among those of
      // the -b run. An empty plain list leaves it true, which is why the last condition of this
      // method tests for that list separately.
      keepsAll =
          keepsAll && std::ranges::find(backupRun->changes, change) != backupRun->changes.end();
    }
    for (const NameChange& change : backupRun->changes) {
      if (std::ranges::find(plan.changes, change) == plan.changes.end()) more.push_back(change);
    }
  }
  if (!plan.changes.empty()) {
    out_ << "It changes: " << changeList(plan.changes);
    // If the plain run replaces A and the -b run replaces A and creates B, the line ends "A
    // replaced; with -b also B created". Were A not among the -b changes, "also" would be wrong,
    // and the full -b list goes on its own line.
    if (backupsDiffer && keepsAll) out_ << "; with -b also " << changeList(more);
    out_ << '\n';
  }
  if (backupsDiffer && (plan.changes.empty() || !keepsAll)) {
    out_ << "With -b it changes: "
         << (backupRun->changes.empty() ? std::string("nothing") : changeList(backupRun->changes))
         << '\n';
  }
}

void Printer::checks(const std::vector<CheckResult>& results) const {
  // Returns before any result is listed, so without a database the results passed in are ignored.
  if (const std::string none = noDatabaseReason(snapshot_); !none.empty()) {
    out_ << "\nResult: no database here: " << none << "; nothing to check\n";
    return;
  }
  out_ << "\nChecks\n";
  std::uint64_t failed = 0;
  std::uint64_t mended = 0;
  std::uint64_t noted = 0;
  for (const CheckResult& result : results) {
    out_ << "  " << statusLabel(result.status) << "  " << result.verdict << '\n';
    if (result.status == CheckStatus::Failed) ++failed;
    if (result.status == CheckStatus::NextRunMends) ++mended;
    if (result.status == CheckStatus::Noted) ++noted;
  }
  const std::string total = std::to_string(results.size());
  out_ << "\nResult: ";
  // The gravest outcome words the result: failures first, then what the next run mends, then
  // notes. Notes go unmentioned in the first two cases, though their lines are in the list above.
  if (failed > 0) {
    out_ << failed << " of " << total << " checks failed, which no ce-sort run puts right";
    if (mended > 0) out_ << "; the next ce-sort run puts right what " << mended << " more found";
  } else if (mended > 0) {
    out_ << "needs sorting: the next ce-sort run puts right what " << mended << " of " << total
         << " checks found";
  } else if (noted > 0) {
    // Nothing failed or needs mending in this branch, so all results but the noted ones passed: 10
    // results with 2 notes give 8 of 10.
    out_ << "no fault: " << results.size() - noted << " of " << total << " checks passed, "
         << plural(noted, "note", "notes") << " of what no ce-sort run changes";
  } else {
    out_ << "all " << total << " checks passed";
  }
  out_ << '\n';
}

}  // namespace

// Each label has four characters, which lines up the verdicts printed after them.
const char* statusLabel(CheckStatus status) {
  switch (status) {
    case CheckStatus::Passed:
      return "PASS";
    case CheckStatus::Noted:
      return "NOTE";
    case CheckStatus::NextRunMends:
      return "SORT";
    case CheckStatus::Failed:
      return "FAIL";
  }
  // Reached only by a value that is none of the enumerators above.
  return "?";
}

void printReport(std::ostream& out, const DatabaseSnapshot& snapshot,
                 const std::vector<CheckResult>& checks, const ReportOptions& options) {
  const Printer printer(out, snapshot, options);
  out << "Database in " << snapshot.directory.string() << "\n\n";
  printer.files();
  printer.records();
  printer.slots();
  // The error log has its own printer, which writes to the same stream, so this call's place among
  // the sections sets where the log appears.
  printErrorLog(out, snapshot.errorLog);
  printer.nextRun();
  printer.checks(checks);
}

}  // namespace cesort::tools
