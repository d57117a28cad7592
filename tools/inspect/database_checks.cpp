/*
 * Judges one snapshot of a database directory and words a verdict for each check. checkDatabase is
 * the way in: it gives up when noDatabaseReason has an answer, then surveys the titles, boils the
 * plan of the next ce-sort run down to a NextRun, and hands these to the checks with the snapshot.
 * The survey must come before the NextRun, whose reasons for not rewriting depend on it. Most
 * faults pass through fault(), which tells what the next run puts right apart from what stays
 * broken. worstStatus and resultOf then read the list of results.
 */
#include "inspect/database_checks.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base/constants.h"
#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/title_rules.h"
#include "common/wording.h"
#include "inspect/visible_text.h"
#include "run/run_summary.h"

namespace cesort::tools {
namespace {

// The name of a file of the directory, for the words of a verdict.
std::string nameOf(std::string_view fileName) { return std::string(fileName); }

// "REVIEW.CED, INDEX.CED and TITLE.CED": the three parallel files.
std::string parallelFileNames() {
  return nameOf(base::ReviewFileName) + ", " + nameOf(base::IndexFileName) + " and " +
         nameOf(base::TitleFileName);
}

// What the titles hold that makes ce-sort rewrite the database. Order is
// judged among the titles a sort keeps: a blank title is dropped wherever it
// stands, so it is told as a blank title, never as one out of order.
struct TitleSurvey {
  struct OutOfOrder {
    std::uint64_t record;
    // The kept title before it, which it sorts before.
    std::uint64_t keptBefore;
  };
  // Only the first break is kept. Finding none is enough to call the titles ordered, since every
  // kept title was then compared with the kept one before it.
  std::optional<OutOfOrder> firstOutOfOrder;
  std::vector<std::uint64_t> blanks;

  // Blank titles alone are reason enough to sort: dropping them changes the files even when the
  // kept titles are in order.
  bool needsSorting() const { return firstOutOfOrder || !blanks.empty(); }
};

// Compares each title that is not blank with the last such title, which need not be the record
// just before it. With B, a blank and A in records 1 to 3, record 2 goes to the blanks and record
// 3 is compared with record 1, giving {3, 1}.
TitleSurvey surveyTitles(const DatabaseSnapshot& snapshot) {
  TitleSurvey survey;
  std::string previous;
  // Zero stands for no kept title yet, as records count from 1; it keeps the first kept title from
  // being compared with the empty previous.
  std::uint64_t previousRecord = 0;
  // Past the most records a count can be, no run sorts the titles.
  const std::uint64_t surveyed = std::min(snapshot.reviewCount, MostRecordsRead);
  for (std::uint64_t n = 1; n <= surveyed; ++n) {
    std::string current = snapshot.titleOf(n);
    if (base::isBlankTitle(current)) {
      survey.blanks.push_back(n);
      // Leaves previous and previousRecord alone, so the next title is compared across the blank.
      continue;
    }
    if (previousRecord > 0 && !survey.firstOutOfOrder && base::titleBefore(current, previous)) {
      survey.firstOutOfOrder = TitleSurvey::OutOfOrder{n, previousRecord};
    }
    // Moved only after the comparison above has used both texts; current is made anew in each
    // round.
    previous = std::move(current);
    previousRecord = n;
  }
  return survey;
}

// A parallel file whose length reads plainly as records of another length:
// a whole number of records one or two bytes longer than its own, and either
// no whole number of its own or each of those longer records ending in a
// line feed, as a copy in text mode leaves them. A title that merely holds a
// CR or LF byte is no such evidence.
struct OtherRecordLength {
  // Points into the snapshot that was examined, so this value must not outlive it.
  const FileState* file = nullptr;
  std::uint64_t length = 0;
  bool lineFeedEnds = false;
};

// Looks only at the last byte of each whole record: with length 3 and 6 bytes, at offsets 2 and 5.
// The length must not be zero. Bytes too few for one record give true, so the caller first makes
// sure that the size is a multiple of the length and not zero.
bool everyRecordEndsWithLineFeed(const std::string& bytes, std::uint64_t length) {
  for (std::uint64_t end = length; end <= bytes.size(); end += length) {
    if (bytes[static_cast<std::size_t>(end - 1)] != '\n') return false;
  }
  return true;
}

// Weighs the size against the two longer lengths. With records of 10 bytes, a file of 33 bytes is
// taken as three of 11, since 10 does not divide it. A file of 110 bytes fits both 10 and 11, so
// it is reported only if every eleventh byte is a line feed.
std::optional<OtherRecordLength> otherRecordLengthOf(const FileState& file) {
  // Zero is a multiple of every length, so an empty file would otherwise pass the divisions below
  // and the line feed test too.
  if (!file.readable() || file.size == 0) return std::nullopt;
  const auto own = static_cast<std::uint64_t>(file.recordLength);
  // The bytes are held only of the files whose records are shown.
  const bool bytesHeld = file.bytes.size() == file.size;
  std::optional<OtherRecordLength> found;
  // One byte more fits a line feed added to each record, two bytes a carriage return and a line
  // feed.
  for (const std::uint64_t longer : {own + 1, own + 2}) {
    if (file.size % longer != 0) continue;
    const bool lineFeedEnds = bytesHeld && everyRecordEndsWithLineFeed(file.bytes, longer);
    // Line feeds are the stronger evidence and win over a length found by size alone. With records
    // of 10 bytes and a size of 132, 11 is noted first, but 12 is returned if every twelfth byte
    // is a line feed.
    if (lineFeedEnds) return OtherRecordLength{&file, longer, true};
    if (!found && file.size % own != 0) found = OtherRecordLength{&file, longer, false};
  }
  return found;
}

// Looks at REVIEW.CED and TITLE.CED only; INDEX.CED is not judged by its length. recordNounOf
// counts on this choice of files.
std::vector<OtherRecordLength> otherRecordLengths(const DatabaseSnapshot& snapshot) {
  std::vector<OtherRecordLength> found;
  for (const FileState* file : {&snapshot.review, &snapshot.title}) {
    if (std::optional<OtherRecordLength> other = otherRecordLengthOf(*file)) {
      found.push_back(*other);
    }
  }
  return found;
}

// What the next ce-sort run does with the database files, as far as the
// checks need it: taken from the plan of that run.
struct NextRun {
  bool refused = false;   // more reviews than a run sorts
  bool fails = false;     // the run fails
  bool sorts = false;     // rewrites the database in title order
  bool finishes = false;  // finishes an interrupted replacement
  // A parallel file looks like records of another length: what a rewrite
  // pairs is misaligned, so it mends nothing.
  bool misaligned = false;
  // Shown by fault() only for a fault that is not mended, so it may hold words even when the run
  // finishes a replacement. It stays empty for a run that sorts files whose records are not
  // misaligned.
  std::string whyNoRewrite;
  // The names the run changes.
  std::vector<plan::OverlayFileSystem::NameChange> changes;

  // Whether REVIEW.CED, INDEX.CED and TITLE.CED are written anew, each
  // ending with one whole record per review.
  bool rewritesParallelFiles() const { return sorts || finishes; }
  // Whether that rewrite puts right what it rewrites.
  bool mendsParallelFiles() const { return rewritesParallelFiles() && !misaligned; }
  // The words for a fault the run puts right.
  std::string mends() const {
    // Fits only a run that rewrites the parallel files. When a run both finishes a replacement and
    // sorts, the finishing is what is told.
    return finishes ? "the next ce-sort run finishes the interrupted replacement"
                    : "the next ce-sort run rewrites " + parallelFileNames();
  }
  // Whether the run removes or replaces the file of that name.
  bool clears(const std::string& name) const {
    // A name that is not among the changes counts as not cleared, and so does one the run merely
    // writes.
    return std::ranges::any_of(changes, [&](const plan::OverlayFileSystem::NameChange& change) {
      return change.name == name &&
             change.kind != plan::OverlayFileSystem::NameChange::Kind::Written;
    });
  }
};

// Takes the facts from the plan first, then picks the one reason why a fault would stay. The flags
// must be set before the reasons, which read them.
NextRun nextRun(const DatabaseSnapshot& snapshot, const TitleSurvey& titles) {
  const plan::RunPlan& plan = snapshot.nextRun;
  NextRun run;
  run.fails = plan.outcome == run::RunOutcome::Failed;
  // Not tied to fails: a run that finishes a replacement and then fails still counts as rewriting
  // the parallel files.
  run.finishes = plan.report.finishedInterrupted;
  run.sorts = !run.fails && plan.report.work == run::RunReport::Work::Sorted;
  // A count equal to the capacity is still accepted; only one above it is refused.
  run.refused = snapshot.reviewCount > static_cast<std::uint64_t>(base::Capacity);
  run.changes = plan.changes;
  run.misaligned = !otherRecordLengths(snapshot).empty();
  // The first reason that holds is given, so a failing run is named before anything about the
  // titles.
  if (run.fails) {
    run.whyNoRewrite = "the next ce-sort run fails (" + run::failureLine(plan.report) + ")";
  } else if (snapshot.reviewCount == 0) {
    run.whyNoRewrite = "with no review ce-sort leaves the files as they are";
  } else if (!titles.needsSorting()) {
    run.whyNoRewrite = "the titles are in order, so ce-sort leaves the files as they are";
  } else if (!run.sorts) {
    run.whyNoRewrite = "the next ce-sort run does not rewrite it";
  }
  // Comes last to replace any reason chosen above. Such a run does rewrite the files but
  // mendsParallelFiles() is false, so fault() needs these words to say why the rewrite does not
  // help.
  if (run.misaligned && run.rewritesParallelFiles()) {
    run.whyNoRewrite =
        "the next ce-sort run rewrites the files with misaligned records paired "
        "(see record sizes)";
  }
  return run;
}

CheckResult passed(CheckId id, std::string verdict) {
  return {id, CheckStatus::Passed, std::move(verdict)};
}

// A fault the next run puts right when `mended`, else a failure; the verdict
// says which and why.
CheckResult fault(CheckId id, bool mended, const std::string& found, const std::string& mends,
                  const std::string& whyNot) {
  if (mended) return {id, CheckStatus::NextRunMends, found + "; " + mends};
  // An empty reason adds nothing, so the verdict does not end in a bare semicolon.
  // checkLatestSlots relies on this.
  return {id, CheckStatus::Failed, whyNot.empty() ? found : found + "; " + whyNot};
}

// Gathers the faults of all four files into one verdict. A missing latest list is no fault by
// itself, only a remark in the passing verdict, but it becomes one when its name stands there in
// another case.
CheckResult checkFilesPresent(const DatabaseSnapshot& snapshot) {
  std::vector<std::string> faults;
  for (const FileState* file :
       {&snapshot.review, &snapshot.index, &snapshot.title, &snapshot.latest}) {
    if (!file->present && !file->inOtherCase.empty()) {
      faults.push_back(file->name + " is missing: " + file->inOtherCase + " stands in its place");
    } else if (!file->present && file != &snapshot.latest) {
      faults.push_back(file->name + " is missing");
    }
    if (file->symbolicLink) {
      faults.push_back(file->name + " is a symbolic link, which ce-sort never opens");
      // The fault of being a link is enough; a reading problem of the same file is not added to
      // it.
      continue;
    }
    if (file->present && !file->problem.empty()) {
      faults.push_back(file->name + " cannot be read (" + file->problem + ")");
    }
  }
  if (faults.empty()) {
    std::string verdict = "database files: " + parallelFileNames() + " are there";
    if (!snapshot.latest.present) verdict += " (there is no " + nameOf(base::LatestFileName) + ")";
    return passed(CheckId::FilesPresent, verdict);
  }
  return {CheckId::FilesPresent, CheckStatus::Failed, "database files: " + joined(faults, "; ")};
}

// The words for a file's records: "reviews", "titles".
std::string recordNounOf(const FileState& file) {
  // Every name but that of REVIEW.CED gives titles, which holds because otherRecordLengths reports
  // no file but REVIEW.CED and TITLE.CED.
  return file.name == base::ReviewFileName ? "reviews" : "titles";
}

// Takes no NextRun, because no run can mend this fault: a rewrite would pair the misaligned
// records and write them back.
CheckResult checkRecordSizes(const DatabaseSnapshot& snapshot) {
  const std::vector<OtherRecordLength> found = otherRecordLengths(snapshot);
  if (found.empty()) {
    return passed(CheckId::RecordSizes,
                  "record sizes: no file looks like records of another length");
  }
  std::vector<std::string> faults;
  for (const OtherRecordLength& other : found) {
    const FileState& file = *other.file;
    std::string fault = file.name + " looks like " +
                        plural(file.size / other.length, "record", "records") + " of " +
                        std::to_string(other.length) + " bytes";
    // Only the second wording may say that the size is no whole number of the file's own records.
    // A file with line feed ends can have a size that fits both lengths, as 110 bytes fit 10 and
    // 11.
    fault += other.lineFeedEnds
                 ? ", each ending in a line feed as a copy in text mode leaves them"
                 : " (" + std::to_string(file.size) + " bytes, no whole number of " +
                       std::to_string(file.recordLength) + "-byte " + recordNounOf(file) + ")";
    fault += ", not " + recordNounOf(file) + " of " + std::to_string(file.recordLength) + " bytes";
    faults.push_back(std::move(fault));
  }
  return {CheckId::RecordSizes, CheckStatus::Failed,
          "record sizes: " + joined(faults, "; ") +
              ": a sort would pair misaligned records, and no ce-sort run mends it (copy the " +
              (found.size() == 1 ? "file" : "files") + " back byte for byte)"};
}

// The review count may include a fragment at the end of REVIEW.CED, while the other two files
// count whole records. Three whole reviews and a counted fragment make 4, which differs from 3
// index records.
CheckResult checkSameRecordCount(const DatabaseSnapshot& snapshot, const NextRun& run) {
  const std::uint64_t reviews = snapshot.reviewCount;
  const std::uint64_t indexes = snapshot.index.wholeRecords();
  const std::uint64_t titles = snapshot.title.wholeRecords();
  if (reviews == indexes && reviews == titles) {
    return passed(CheckId::SameRecordCount, "record counts: " + parallelFileNames() +
                                                " each hold " +
                                                plural(reviews, "record", "records"));
  }
  return fault(CheckId::SameRecordCount, run.mendsParallelFiles(),
               "record counts differ: " + nameOf(base::ReviewFileName) + " holds " +
                   plural(reviews, "review", "reviews") + ", " + nameOf(base::IndexFileName) + " " +
                   plural(indexes, "record", "records") + ", " + nameOf(base::TitleFileName) + " " +
                   plural(titles, "record", "records"),
               run.mends(), run.whyNoRewrite);
}

CheckResult checkNoFragments(const DatabaseSnapshot& snapshot, const NextRun& run) {
  std::vector<std::string> parallelFaults;
  for (const FileState* file : {&snapshot.review, &snapshot.index, &snapshot.title}) {
    const std::uint64_t bytes = file->fragmentBytes();
    if (bytes == 0) continue;
    std::string fault = file->name + " ends with " + std::to_string(bytes) + " of " +
                        std::to_string(file->recordLength) + " bytes of a record";
    if (file == &snapshot.review) {
      // A review count above the whole records means that the fragment was counted, and the count
      // is then its number: after 3 whole reviews it is told as review 4.
      fault += snapshot.reviewCount > file->wholeRecords()
                   ? ", counted as review " + std::to_string(snapshot.reviewCount) +
                         " with its missing bytes read as zero"
                   : ", not counted as a review";
    }
    parallelFaults.push_back(fault);
  }
  // No run writes a slot cut short, so a fragment of the latest list stays.
  const std::uint64_t latestBytes = snapshot.latest.fragmentBytes();
  const std::string latestFault = latestBytes == 0
                                      ? ""
                                      : nameOf(base::LatestFileName) + " ends with " +
                                            std::to_string(latestBytes) + " of " +
                                            std::to_string(base::SlotRecordLength) +
                                            " bytes of a slot, which no ce-sort run writes";
  if (parallelFaults.empty() && latestFault.empty()) {
    return passed(CheckId::NoFragments, "fragments: every file holds whole records only");
  }
  // One status covers all the fragments, so a cut slot makes the check fail even when the next run
  // would mend the parallel files; their faults are listed without that remark.
  if (!latestFault.empty()) {
    std::vector<std::string> faults = parallelFaults;
    faults.push_back(latestFault);
    return {CheckId::NoFragments, CheckStatus::Failed, "fragments: " + joined(faults, "; ")};
  }
  return fault(CheckId::NoFragments, run.mendsParallelFiles(),
               "fragments: " + joined(parallelFaults, "; "), run.mends(), run.whyNoRewrite);
}

// Judges whole slots up to the slot limit. Records beyond the limit are passed over, and a slot
// cut short is left to checkNoFragments.
CheckResult checkLatestSlots(const DatabaseSnapshot& snapshot, const NextRun& run) {
  const FileState& latest = snapshot.latest;
  if (!latest.present) {
    return passed(CheckId::LatestSlots,
                  "latest slots: there is no " + latest.name + ", so no slot to check");
  }
  if (!latest.problem.empty()) {
    return {CheckId::LatestSlots, CheckStatus::Failed,
            "latest slots: " + latest.name + " cannot be read"};
  }
  const std::uint64_t slots =
      std::min<std::uint64_t>(latest.wholeRecords(), static_cast<std::uint64_t>(base::SlotLimit));
  if (slots == 0) {
    return passed(CheckId::LatestSlots, "latest slots: " + latest.name + " holds no slot");
  }

  std::vector<std::string> faults;
  bool anyCleared = false;
  for (std::uint64_t slot = 1; slot <= slots; ++slot) {
    // The dereference counts on the snapshot holding a record for every number up to
    // wholeRecords(), which the loop does not exceed.
    const std::string record = *latest.record(slot);
    // A cleared slot names no review on purpose, so it is let through before its number is read.
    if (isClearedSlot(record)) {
      anyCleared = true;
      continue;
    }
    const std::uint64_t entry = entryNumberOf(record);
    // With 40 reviews, entries 1 to 40 pass, while 0 and 41 are faults. The bound is the review
    // count, so a counted fragment may be named too.
    if (entry < 1 || entry > snapshot.reviewCount) {
      faults.push_back("slot " + std::to_string(slot) + "'s entry number \"" +
                       visibleBytes(entryNumberField(record)) + "\" names no review");
    }
  }
  const std::string range = slots == 1 ? "slot 1" : "slots 1 to " + std::to_string(slots);
  if (faults.empty()) {
    return passed(CheckId::LatestSlots,
                  "latest slots: " + range + (slots == 1 ? " names" : " name") +
                      (anyCleared ? " existing reviews or are cleared" : " existing reviews"));
  }
  // The renumbering leaves a slot that names no review as it is; only the
  // end of an interrupted replacement can bring a renumbered list in.
  return fault(CheckId::LatestSlots, run.finishes, "latest slots: " + joined(faults, "; "),
               run.mends(), "");
}

CheckResult checkNoWorkFiles(const DatabaseSnapshot& snapshot, const NextRun& run) {
  std::vector<std::string> left = snapshot.workFiles;
  left.insert(left.end(), snapshot.stagedBackups.begin(), snapshot.stagedBackups.end());
  // Must be asked before the all_of below, which is true for an empty list and would report files
  // cleared where there are none.
  if (left.empty()) {
    return passed(CheckId::NoWorkFiles, "work files: none left behind");
  }
  const std::string found = "work files left behind: " + joined(left, ", ") + "; ";
  // All names must be cleared: a single one the run leaves turns the whole verdict into the note
  // below.
  const bool cleared =
      std::ranges::all_of(left, [&](const std::string& name) { return run.clears(name); });
  if (cleared) {
    return {CheckId::NoWorkFiles, CheckStatus::NextRunMends,
            found + (run.finishes ? run.mends() : "the next ce-sort run clears them")};
  }
  // Nothing reads them, and a run that writes nothing leaves them: no run
  // changes them until one rewrites the database.
  return {CheckId::NoWorkFiles, CheckStatus::Noted,
          found +
              "no fault: nothing reads them; the next ce-sort run leaves them, as it "
              "rewrites no file of the database; one that does clears them (they may be "
              "deleted while no run is at work)"};
}

// Turns what the snapshot found out about the commit record into a verdict. Only a refused or an
// unreadable replacement fails the check; in the other cases the next run deals with the record
// itself.
CheckResult checkNoReplacementDue(const DatabaseSnapshot& snapshot) {
  if (!snapshot.interruptedReplacement) {
    return passed(CheckId::NoReplacementDue,
                  "replacement: none interrupted (no " + nameOf(base::CommitRecordFileName) + ")");
  }
  const std::string found = "replacement interrupted: " + nameOf(base::CommitRecordFileName) +
                            " is there, so the database files may be part new and part old; ";
  using Replacement = DatabaseSnapshot::Replacement;
  switch (snapshot.replacement) {
    case Replacement::Finish:
      return {CheckId::NoReplacementDue, CheckStatus::NextRunMends,
              found + "the next ce-sort run finishes replacing them"};
    case Replacement::Abandon:
      return {CheckId::NoReplacementDue, CheckStatus::NextRunMends,
              found + "nothing of it was renamed and it cannot all be (" +
                  snapshot.replacementProblem +
                  "): the next ce-sort run gives it up and sorts the database as it now is"};
    case Replacement::NoCommit:
      // Leaves out the words in found, because a file that is no commit record says nothing about
      // the database files being part new and part old.
      return {CheckId::NoReplacementDue, CheckStatus::NextRunMends,
              "replacement: " + nameOf(base::CommitRecordFileName) +
                  " is no commit record of the program's (torn or altered): the next ce-sort "
                  "run removes it"};
    case Replacement::Refuse:
      return {CheckId::NoReplacementDue, CheckStatus::Failed,
              found + snapshot.replacementProblem + ": every ce-sort run fails with code " +
                  std::to_string(snapshot.replacementCode) +
                  " and changes nothing until you choose (see ce-sort(1), code " +
                  std::to_string(snapshot.replacementCode) + ")"};
    case Replacement::Unreadable:
      // Leaves the switch for the failure below, which also catches a value that no case names.
      break;
  }
  return {CheckId::NoReplacementDue, CheckStatus::Failed,
          found + "it cannot be read (" + snapshot.replacementProblem + ")"};
}

CheckResult checkTitlesInOrder(const DatabaseSnapshot& snapshot, const TitleSurvey& titles,
                               const NextRun& run) {
  // Asked before the survey is used: with a title file that cannot be read, its findings say
  // nothing about the real titles.
  if (snapshot.title.present && !snapshot.title.problem.empty()) {
    return {CheckId::TitlesInOrder, CheckStatus::Failed,
            "title order: " + snapshot.title.name + " cannot be read"};
  }
  // When the run finishes a replacement the verdict does not promise an untouched database, since
  // that run writes files although the titles are in order.
  if (!titles.needsSorting()) {
    return passed(CheckId::TitlesInOrder,
                  run.finishes ? "title order: titles in order and none blank"
                               : "title order: titles in order and none blank, so ce-sort would "
                                 "leave the database untouched");
  }
  std::vector<std::string> found;
  if (titles.firstOutOfOrder) {
    found.push_back("the title of record " + std::to_string(titles.firstOutOfOrder->record) +
                    " sorts before that of record " +
                    std::to_string(titles.firstOutOfOrder->keptBefore));
  }
  // Told besides a title out of order, not instead of it. Blanks in records 5 and 9 give "2 blank
  // titles (records 5 and 9), which a sort drops".
  if (!titles.blanks.empty()) {
    found.push_back(plural(titles.blanks.size(), "blank title", "blank titles") + " (record" +
                    (titles.blanks.size() == 1 ? " " : "s ") + listNumbers(titles.blanks) +
                    "), which a sort drops");
  }
  return fault(CheckId::TitlesInOrder, run.mendsParallelFiles(),
               "title order: needs sorting: " + joined(found, "; "),
               run.sorts ? "ce-sort would rewrite the database" : run.mends(), run.whyNoRewrite);
}

// Tells the outcome of the planned run as a whole, so it can fail where the other checks find no
// fault in the files.
CheckResult checkNextRun(const DatabaseSnapshot& snapshot, const NextRun& run) {
  // The dereference below relies on a plan whose outcome is Failed carrying a failure in its
  // report.
  if (run.fails) {
    // Where the log cannot take the record (a directory or CE-SORT.ERR the
    // user may not write), the run writes it on standard error instead.
    const failure::FailureReport& record = *snapshot.nextRun.report.failure;
    return {CheckId::NextRunCompletes, CheckStatus::Failed,
            record.logged
                ? "next run: fails, and logs " + record.line()
                : "next run: fails, and reports " + record.line() + " on standard error, as " +
                      nameOf(base::ErrorLogFileName) + " cannot take it"};
  }
  return passed(CheckId::NextRunCompletes, run.changes.empty()
                                               ? "next run: completes, changing nothing"
                                               : "next run: completes, changing " +
                                                     plural(run.changes.size(), "file", "files"));
}

// Uses the flag set in nextRun rather than comparing again, so this verdict and the rest of the
// NextRun cannot disagree.
CheckResult checkCapacity(const DatabaseSnapshot& snapshot, const NextRun& run) {
  const std::uint64_t capacity = static_cast<std::uint64_t>(base::Capacity);
  const std::string count = plural(snapshot.reviewCount, "review", "reviews");
  if (!run.refused) {
    return passed(CheckId::Capacity,
                  "capacity: " + count + ", within the capacity of " + std::to_string(capacity));
  }
  return {CheckId::Capacity, CheckStatus::Failed,
          "capacity: " + count + ", over the capacity of " + std::to_string(capacity) +
              ", so ce-sort refuses the database"};
}

}  // namespace

std::string noDatabaseReason(const DatabaseSnapshot& snapshot) {
  // With a commit record in place, REVIEW.CED may be missing because a replacement stopped
  // halfway, and checkNoReplacementDue has to tell that.
  if (snapshot.interruptedReplacement) return "";
  for (const FileState* file :
       {&snapshot.review, &snapshot.index, &snapshot.title, &snapshot.latest}) {
    // A file under its name in another case is a fault for checkFilesPresent to report, not the
    // absence of a database.
    if (!file->inOtherCase.empty()) return "";
  }
  const FileState& review = snapshot.review;
  if (!review.present) return review.name + " not found";
  // A file that cannot be read, or a link, does not count as empty here; it goes on to the checks,
  // which name the problem.
  if (review.readable() && !review.symbolicLink && review.size == 0) {
    return review.name + " is empty: no reviews";
  }
  return "";
}

// Returns an empty list when there is no database, otherwise one result for each check. A caller
// that needs to know why the list is empty asks noDatabaseReason.
std::vector<CheckResult> checkDatabase(const DatabaseSnapshot& snapshot) {
  if (!noDatabaseReason(snapshot).empty()) return {};
  const TitleSurvey titles = surveyTitles(snapshot);
  const NextRun run = nextRun(snapshot, titles);
  return {checkFilesPresent(snapshot),         checkRecordSizes(snapshot),
          checkSameRecordCount(snapshot, run), checkNoFragments(snapshot, run),
          checkLatestSlots(snapshot, run),     checkNoWorkFiles(snapshot, run),
          checkNoReplacementDue(snapshot),     checkTitlesInOrder(snapshot, titles, run),
          checkCapacity(snapshot, run),        checkNextRun(snapshot, run)};
}

// Compares the statuses by their order in the enumeration, so CheckStatus must be declared from
// mildest to worst, and a new status has to go in at its rank. An empty list gives Passed, which
// does not mean that a database was checked.
CheckStatus worstStatus(const std::vector<CheckResult>& results) {
  CheckStatus worst = CheckStatus::Passed;
  for (const CheckResult& result : results) worst = std::max(worst, result.status);
  return worst;
}

// Searches by id, so callers do not depend on the order in which checkDatabase lists its results.
// The reference points into the list passed in and must not outlive it; a temporary list would
// leave it dangling.
const CheckResult& resultOf(const std::vector<CheckResult>& results, CheckId id) {
  for (const CheckResult& result : results) {
    if (result.id == id) return result;
  }
  // Reached for any id when the list is empty, as it is when checkDatabase found no database.
  throw std::out_of_range("no such check");
}

}  // namespace cesort::tools
