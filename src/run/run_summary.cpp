#include "run/run_summary.h"

namespace cesort::run {

namespace {

std::string counted(int count, const char* one, const char* many) {
  return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// What a run did that was not stopped before its work was done.
std::string workLine(const RunReport& report) {
  std::string work;
  switch (report.work) {
    case RunReport::Work::Unfinished:
      break;
    case RunReport::Work::NoDatabase:
      work = report.reviewFileFound ? "no database here: REVIEW.CED holds no review"
                                    : "no database here: REVIEW.CED not found";
      break;
    case RunReport::Work::InOrder:
      work = "already in order: nothing written";
      break;
    case RunReport::Work::Sorted:
      work = "sorted " + counted(report.kept, "review", "reviews");
      if (report.dropped > 0) {
        work += ", " + std::to_string(report.dropped) + " with a blank title dropped";
      }
      work += "; latest list: " + counted(report.slotsRepointed, "slot", "slots") + " re-pointed";
      if (report.slotsCleared > 0) work += ", " + std::to_string(report.slotsCleared) + " cleared";
      break;
  }
  if (report.abandonedInterrupted) {
    return "abandoned an interrupted replacement: " + report.abandonReason + "; " + work;
  }
  if (!report.finishedInterrupted) return work;
  // Finishing an earlier run's replacement leaves the database in order:
  // that is all such a run did.
  if (report.work == RunReport::Work::InOrder) return "finished an interrupted replacement";
  return "finished an interrupted replacement; " + work;
}

// What a run did that stopped before its work was done: only what it did
// with a replacement an earlier run committed.
std::string unfinishedLine(const RunReport& report) {
  if (report.abandonedInterrupted) {
    return "abandoned an interrupted replacement: " + report.abandonReason;
  }
  if (report.finishedInterrupted) return "finished an interrupted replacement";
  return "";
}

}  // namespace

std::string summaryLine(const RunReport& report) {
  if (report.work != RunReport::Work::Unfinished) {
    const std::string work = workLine(report);
    return report.stopRequest != 0 ? work + "; then stopped on request" : work;
  }
  const std::string done = unfinishedLine(report);
  return done.empty() ? "stopped on request: nothing changed" : done + "; then stopped on request";
}

std::string failureLine(const RunReport& report) {
  std::string line = report.failure ? report.failure->line() : std::string("Error");
  if (!report.failureReason.empty()) line += ": " + report.failureReason;
  return line;
}

void tellOutcome(const SortRun& run, const RunOptions& options, std::FILE* out,
                 std::FILE* errors) noexcept {
  try {
    const RunReport& report = run.report();
    const auto tell = [](std::FILE* stream, const std::string& line) {
      std::fputs((line + '\n').c_str(), stream);
      std::fflush(stream);
    };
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
