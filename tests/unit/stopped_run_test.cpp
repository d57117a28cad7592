// Stop requests as the run answers them, raised at chosen calls of the file
// system: before the commit the run stops at its next safe place and leaves
// the directory exactly as it found it, with no record in the log; inside
// the commit, or while it finishes or abandons an earlier run's
// replacement, the work ends first and the run stops after it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/file_names.h"
#include "run/run_summary.h"
#include "run/sort_run.h"
#include "support/commit_fixture.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/recording_console.h"
#include "support/test_clock.h"

namespace cesort::run {
namespace {

using platform::FileOperation;
using testing::DirectoryImage;
using testing::MemoryFileSystem;

struct StoppedRun {
  RunOutcome outcome;
  RunReport report;
  std::vector<std::string> screen;  // the console's events
};

// One run on fs that sees the stop request raised as call number call is
// made (none for 0), its waits measured by clock; the screen it leaves is
// blank, and it holds nothing open.
StoppedRun runStoppedAt(MemoryFileSystem& fs, std::uint64_t call, int signal,
                        const RunOptions& options, testing::TestClock& clock) {
  if (call != 0) fs.requestStopAt(call, signal);
  testing::RecordingConsole console;
  SortRun run(
      fs, console, options, [&fs] { return fs.stopRequest(); }, clock);
  const RunOutcome outcome = run.run();
  EXPECT_TRUE(console.blank());
  EXPECT_EQ(fs.openHandleCount(), 0);
  EXPECT_FALSE(fs.databaseLocked());
  return {outcome, run.report(), console.events()};
}

StoppedRun runStoppedAt(MemoryFileSystem& fs, std::uint64_t call, int signal,
                        const RunOptions& options = {}) {
  testing::TestClock clock;
  return runStoppedAt(fs, call, signal, options, clock);
}

// The number of the first call that looks at name with operation, 0 when
// none does.
std::uint64_t firstCall(const MemoryFileSystem& fs, FileOperation operation,
                        const std::string& name) {
  const auto& calls = fs.calls();
  const auto found = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
    return call.operation == operation && call.name == name;
  });
  return found == calls.end() ? 0 : static_cast<std::uint64_t>(found - calls.begin()) + 1;
}

int callsOf(const MemoryFileSystem& fs, FileOperation operation, const std::string& name) {
  return static_cast<int>(std::count_if(fs.calls().begin(), fs.calls().end(), [&](const auto& c) {
    return c.operation == operation && c.name == name;
  }));
}

// A request at each call of a whole run, with and without backups: up to
// the commit's first call (its look at the first work file before it gets
// its owner and bits) the run stops with the directory exactly as before,
// names and bytes, but for the lock file it made, which stays, and nothing
// logged; from there on the commit ends, the
// database is sorted as by a run no request came to, and then the run
// stops.
TEST(StopRequestSweepTest, BeforeTheCommitNothingChangesFromItsStartTheCommitEnds) {
  const DirectoryImage before = testing::smallDatabase();
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with backups" : "without backups");
    const RunOptions options{false, backup};
    MemoryFileSystem clean;
    clean.setFiles(before);
    ASSERT_EQ(testing::runOn(clean, options).outcome, RunOutcome::Completed);
    const DirectoryImage sorted = clean.files();
    const std::uint64_t commitStart = firstCall(clean, FileOperation::Status, "REVIEW.TMP");
    ASSERT_GT(commitStart, firstCall(clean, FileOperation::Write, "CE-SORT.LST"));

    for (std::uint64_t call = 1; call <= clean.callCount(); ++call) {
      SCOPED_TRACE("request at call " + std::to_string(call));
      MemoryFileSystem fs;
      fs.setFiles(before);
      std::vector<std::string> names = fs.names();
      names.emplace_back(base::LockFileName);
      std::sort(names.begin(), names.end());
      const StoppedRun run = runStoppedAt(fs, call, SIGTERM, options);
      EXPECT_EQ(run.outcome, RunOutcome::Stopped);
      EXPECT_EQ(run.report.stopRequest, SIGTERM);
      EXPECT_FALSE(run.report.failure);
      if (call < commitStart) {
        EXPECT_EQ(testing::describeDifference(before, fs.files()), "");
        EXPECT_EQ(fs.names(), names);
        EXPECT_EQ(summaryLine(run.report), "stopped on request: nothing changed");
      } else {
        EXPECT_EQ(testing::describeDifference(sorted, fs.files()), "");
        EXPECT_EQ(summaryLine(run.report),
                  std::string("sorted 5 reviews, 1 with a blank title dropped; latest list: 2 "
                              "slots re-pointed, 1 cleared") +
                      (backup ? "; the old files kept as the .BAK set" : "") +
                      "; then stopped on request");
      }
    }
  }
}

// What an earlier run left under the names of passing files goes with a
// stopped run's own files once the run has looked for a commit record and
// found none; a request answered before that look (right after the lock)
// leaves it all.
TEST(StopRequestLeftoverTest, WhatAnEarlierRunLeftGoesOnceNoRecordCanNameIt) {
  const DirectoryImage database = testing::smallDatabase();
  DirectoryImage before = database;
  for (const char* name :
       {"REVIEW.TMP", "INDEX.TMP", "TITLE.TMP", "CE-SORT.LST", "CE-SORT.BK2", "CE-SORT.LKN"}) {
    before[name] = "left by an earlier run";
  }
  MemoryFileSystem clean;
  clean.setFiles(before);
  ASSERT_EQ(testing::runOn(clean).outcome, RunOutcome::Completed);
  struct Request {
    const char* where;
    std::uint64_t call;
    bool leftoversGo;
  };
  for (const Request& request :
       {Request{"at the look at REVIEW.CED", 1, false},
        Request{"at the opening", firstCall(clean, FileOperation::Open, "REVIEW.CED"), true},
        Request{"in the copy", firstCall(clean, FileOperation::Write, "REVIEW.TMP"), true}}) {
    SCOPED_TRACE(request.where);
    MemoryFileSystem fs;
    fs.setFiles(before);
    EXPECT_EQ(runStoppedAt(fs, request.call, SIGINT).outcome, RunOutcome::Stopped);
    DirectoryImage expected = request.leftoversGo ? database : before;
    // The draft goes once the lock is taken.
    expected.erase("CE-SORT.LKN");
    EXPECT_EQ(testing::describeDifference(expected, fs.files()), "");
  }
}

// 3000 reviews in reverse order are copied in seven windows of the review
// file, each written as the next is begun (the last as the file is closed).
// A request during the first window's write, as the second is begun, stops
// the copy before the third: two windows written, the second by the close.
TEST(StopRequestCopyTest, StopsBetweenTheWindowsOfTheCopy) {
  std::vector<std::string> titles;
  for (int n = 0; n < 3000; ++n) titles.push_back("Title " + std::to_string(103000 - n));
  const DirectoryImage before = testing::database(titles);
  MemoryFileSystem clean;
  clean.setFiles(before);
  ASSERT_EQ(testing::runOn(clean).outcome, RunOutcome::Completed);
  ASSERT_EQ(callsOf(clean, FileOperation::Write, "REVIEW.TMP"), 7);

  MemoryFileSystem fs;
  fs.setFiles(before);
  const StoppedRun run =
      runStoppedAt(fs, firstCall(clean, FileOperation::Write, "REVIEW.TMP"), SIGINT);
  EXPECT_EQ(run.outcome, RunOutcome::Stopped);
  EXPECT_EQ(run.report.stopRequest, SIGINT);
  EXPECT_EQ(callsOf(fs, FileOperation::Write, "REVIEW.TMP"), 2);
  EXPECT_EQ(testing::describeDifference(before, fs.files()), "");
}

// While another run holds the lock: a request before the first second of
// the wait is over gives the wait up before its line is shown; one in the
// rest of it gives the rest up. Either way the run gives up at the first
// look after the request, nothing is made or logged and the screen is
// cleared.
TEST(StopRequestLockWaitTest, GivesTheWaitUp) {
  const DirectoryImage before = testing::smallDatabase();
  const std::string waitLine = "line Waiting for another run to finish (at most 9 more seconds)";
  for (const std::chrono::milliseconds requested :
       {std::chrono::milliseconds(500), std::chrono::milliseconds(2'000)}) {
    SCOPED_TRACE("request after " + std::to_string(requested.count()) + " ms");
    MemoryFileSystem fs;
    fs.setFiles(before);
    fs.setFile(std::string(base::LockFileName), "", 0600);
    fs.holdLockElsewhere();
    testing::TestClock clock;
    // Raised at the first call after that sleep: the next try's.
    clock.onSleep([&] {
      if (clock.slept() == requested) fs.requestStopAt(fs.callCount() + 1, SIGINT);
    });
    const StoppedRun run = runStoppedAt(fs, 0, SIGINT, {}, clock);
    EXPECT_EQ(run.outcome, RunOutcome::Stopped);
    EXPECT_EQ(run.report.stopRequest, SIGINT);
    EXPECT_EQ(clock.slept(), requested);
    EXPECT_EQ(testing::describeDifference(before, fs.files()), "");
    EXPECT_EQ(fs.mode(std::string(base::LockFileName)), 0600U);
    const bool told = std::find(run.screen.begin(), run.screen.end(), waitLine) != run.screen.end();
    EXPECT_EQ(told, requested > base::LockWaitUntold);
    EXPECT_EQ(run.screen.back(), "clear");
    EXPECT_EQ(summaryLine(run.report), "stopped on request: nothing changed");
  }
}

// An earlier run's replacement found: a request before the run has looked
// for it leaves it standing for the next run; one from the look on lets it
// be finished, and the run stops after it.
TEST(StopRequestRecoveryTest, AReplacementFoundIsFinishedBeforeTheRunStops) {
  const MemoryFileSystem clean = testing::committedWithRenamesMade(2);
  MemoryFileSystem probe = clean.snapshot();
  ASSERT_TRUE(testing::runOn(probe).report.finishedInterrupted);
  const std::uint64_t lookStart =
      firstCall(probe, FileOperation::OpenExisting, std::string(base::CommitRecordFileName));
  ASSERT_GT(lookStart, 1U);

  for (std::uint64_t call = 1; call <= probe.callCount(); ++call) {
    SCOPED_TRACE("request at call " + std::to_string(call));
    MemoryFileSystem fs = clean.snapshot();
    const StoppedRun run = runStoppedAt(fs, call, SIGTERM);
    EXPECT_EQ(run.outcome, RunOutcome::Stopped);
    EXPECT_FALSE(run.report.failure);
    if (call < lookStart) {
      EXPECT_EQ(testing::describeDifference(clean.files(), fs.files()), "");
      EXPECT_EQ(summaryLine(run.report), "stopped on request: nothing changed");
    } else {
      EXPECT_EQ(testing::describeDifference(testing::sortedSmallDatabase(), fs.files()), "");
      EXPECT_EQ(summaryLine(run.report),
                "finished an interrupted replacement; then stopped on request");
    }
  }
}

// A replacement that cannot be finished, nothing of it renamed, is
// abandoned whatever request comes meanwhile: its record and work files
// go, the database stays as it was, and the run stops before it sorts.
TEST(StopRequestRecoveryTest, AnAbandonedReplacementIsClearedAwayBeforeTheRunStops) {
  MemoryFileSystem clean = testing::committedWithRenamesMade(0);
  clean.erase("INDEX.TMP");
  MemoryFileSystem probe = clean.snapshot();
  ASSERT_TRUE(testing::runOn(probe).report.abandonedInterrupted);
  const std::uint64_t sortStart = firstCall(probe, FileOperation::Open, "REVIEW.CED");

  const std::uint64_t lookStart =
      firstCall(probe, FileOperation::OpenExisting, std::string(base::CommitRecordFileName));
  for (std::uint64_t call = lookStart; call < sortStart; ++call) {
    SCOPED_TRACE("request at call " + std::to_string(call));
    MemoryFileSystem fs = clean.snapshot();
    const StoppedRun run = runStoppedAt(fs, call, SIGINT);
    EXPECT_EQ(run.outcome, RunOutcome::Stopped);
    EXPECT_EQ(testing::describeDifference(testing::smallDatabase(), fs.files()), "");
    EXPECT_EQ(summaryLine(run.report),
              "abandoned an interrupted replacement: INDEX.TMP is missing; then stopped on "
              "request");
  }
}

}  // namespace
}  // namespace cesort::run
