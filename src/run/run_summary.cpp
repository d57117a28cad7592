#include "run/run_summary.h"

#include <cstddef>
#include <string>
#include <vector>

namespace cesort::run {

namespace {

// Zero takes the plural: "0 slots", "1 slot", "2 slots".
std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The finish of an earlier run's replacement, and of its backups: "finished
// an interrupted replacement and kept its old files as the .BAK set", or,
// where the set was not kept, "... without its backups: REVIEW.BAK cannot be
// replaced".
std::string finishedInterrupted(const RunReport& report, Mood mood) {
  const bool done = mood == Mood::Done;
  std::string finished =
      std::string(done ? "finished" : "would finish") + " an interrupted replacement";
  if (!report.interruptedBackupsNotKept.empty()) {
    finished += " without its backups: " + report.interruptedBackupsNotKept;
  } else if (report.interruptedBackupsKept) {
    finished += done ? " and kept its old files as the .BAK set"
                     : " and keep its old files as the .BAK set";
  }
  return finished;
}

// What a run did, or would do, that was not stopped before its work was
// done.
std::string workLine(const RunReport& report, Mood mood) {
  const bool done = mood == Mood::Done;
  std::string work;
  switch (report.work) {
    case RunReport::Work::Unfinished:
      break;
    case RunReport::Work::NoDatabase:
      if (!report.namesInOtherCase.empty()) {
        work = "found " + listed(report.namesInOtherCase) +
               ": the database's files must be named in upper case";
        if (!done) work = "do nothing: " + work;
      } else {
        work = report.reviewFileFound ? "no database here: REVIEW.CED holds no review"
                                      : "no database here: REVIEW.CED not found";
        if (report.emptyReviewFileRemoved) {
          work = done ? "removed the empty REVIEW.CED: no reviews"
                      : "remove the empty REVIEW.CED: no reviews";
        } else if (!done) {
          work = "do nothing: " + work;
        }
      }
      break;
    case RunReport::Work::InOrder:
      work = done ? "already in order: nothing written" : "write nothing: already in order";
      break;
    case RunReport::Work::Sorted:
      work = (done ? "sorted " : "sort ") + counted(report.kept, "review", "reviews");
      if (report.dropped > 0) {
        work += ", " + std::to_string(report.dropped) + " with a blank title dropped";
      }
      work += "; latest list: " + counted(report.slotsRepointed, "slot", "slots") + " re-pointed";
      if (report.slotsCleared > 0) work += ", " + std::to_string(report.slotsCleared) + " cleared";
      if (!report.backupsNotKept.empty()) {
        work += (done ? "; backups not kept: " : "; backups would not be kept: ") +
                report.backupsNotKept;
      } else if (report.backupsKept) {
        work += done ? "; the old files kept as the .BAK set"
                     : "; would keep the old files as the .BAK set";
      }
      break;
  }
  const std::string would = done ? "" : "would ";
  const std::string then = done ? "" : "then ";
  if (report.abandonedInterrupted) {
    return would + (done ? "abandoned" : "abandon") +
           " an interrupted replacement: " + report.abandonReason + "; " + then + work;
  }
  if (!report.finishedInterrupted) return would + work;
  // Finishing an earlier run's replacement leaves the database in order:
  // that is all such a run did.
  const std::string finished = finishedInterrupted(report, mood);
  if (report.work == RunReport::Work::InOrder) return finished;
  return finished + "; " + then + work;
}

// What a run did that stopped before its work was done: only what it did
// with a replacement an earlier run committed.
std::string unfinishedLine(const RunReport& report) {
  if (report.abandonedInterrupted) {
    return "abandoned an interrupted replacement: " + report.abandonReason;
  }
  if (report.finishedInterrupted) return finishedInterrupted(report, Mood::Done);
  return "";
}

}  // namespace

std::string summaryLine(const RunReport& report, Mood mood) {
  // A stop that came after the work was done adds to the line and does not replace it.
  if (report.work != RunReport::Work::Unfinished) {
    const std::string work = workLine(report, mood);
    return report.stopRequest != 0 ? work + "; then stopped on request" : work;
  }
  const std::string done = unfinishedLine(report);
  return done.empty() ? "stopped on request: nothing changed" : done + "; then stopped on request";
}

std::string failureLine(const RunReport& report, Mood mood) {
  std::string line = mood == Mood::Done ? "" : "would fail: ";
  // The bare word "Error" stands in when the report holds no failure. The reason is added only if
  // there is one: a failure of an unexpected kind is recorded without it.
  line += report.failure ? report.failure->line() : std::string("Error");
  if (!report.failureReason.empty()) line += ": " + report.failureReason;
  return line;
}

void tellOutcome(const SortRun& run, const RunOptions& options, std::FILE* out,
                 std::FILE* errors) noexcept {
  // Building the strings can throw, and this function is noexcept, so an exception let out here
  // would end the program.
  try {
    const RunReport& report = run.report();
    const auto tell = [](std::FILE* stream, const std::string& line) {
      std::fputs((line + '\n').c_str(), stream);
      std::fflush(stream);
    };
    // Without -v a successful run prints nothing, and a failure is told only when its record did
    // not reach the log.
    if (!options.verbose) {
      if (const std::optional<std::string> line = run.unloggedFailureLine()) tell(errors, *line);
    } else if (report.failure) {
      tell(errors, failureLine(report));
    } else {
      tell(out, summaryLine(report));
    }
  } catch (...) {
    // There is nowhere left to tell it.
  }
}

}  // namespace cesort::run
