// ce-inspect's section on the error log: records decoded into the failure and
// the step, in the form the failure trap writes them and no other; a record
// that is not one shown as its bytes; a part-record at the end, a log ce-sort
// does not write to, and no log at all said so; and the checks left as they
// are whatever the log holds.
#include "inspect/error_log_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "base/run_failure.h"
#include "base/step_number.h"
#include "failure/error_log.h"
#include "inspect/database_checks.h"
#include "inspect/database_snapshot.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/named_case.h"
#include "support/run_user.h"
#include "support/temp_directory.h"

namespace cesort::tools {
namespace {

using testing::logRecord;
using testing::TempDirectory;

const std::string Log = "CE-SORT.ERR";

// A record as the failure trap writes it, from the program's own log line.
std::string trapRecord(base::FailureCode code, base::StepNumber step) {
  // resize would also cut a longer line, but the longest built here, a two-digit code with step
  // 5000, is 21 bytes, so it only ever adds spaces.
  std::string record = failure::logLine(code, step);
  record.resize(25, ' ');
  return record;
}

TEST(ErrorLogView, ReadsBackEveryRecordTheTrapWrites) {
  // A round trip: 18 codes with each of 17 steps are written by the program's own logLine and must
  // be read back as the same two numbers. A change to the wording on one side alone fails here.
  for (int code = 1; code <= 18; ++code) {
    for (const int step :
         {0, 840, 845, 850, 851, 852, 860, 870, 875, 880, 881, 884, 890, 900, 940, 980, 5000}) {
      const std::optional<LogEntry> entry = parseLogRecord(
          trapRecord(static_cast<base::FailureCode>(code), static_cast<base::StepNumber>(step)));
      // An ASSERT and not an EXPECT, since the lines below dereference the entry.
      ASSERT_TRUE(entry) << code << " " << step;
      EXPECT_EQ(entry->code, code);
      EXPECT_EQ(entry->step, step);
    }
  }
}

// The parser judges form, not meaning: code 99 and step 853 stand for nothing, yet they decode,
// and finding words for them is left to the printing.
TEST(ErrorLogView, DecodesOnlyTheFormTheTrapWrites) {
  struct Case {
    std::string record;
    // nullopt where the bytes are no record.
    std::optional<LogEntry> entry;
  };
  // The line alone, 20 bytes, before any padding. It serves twice: with five zero bytes, which are
  // not the spaces a record ends in, and as it is, which is too short to be a record.
  const std::string padded = "Error 12 in line 880";
  const Case cases[] = {
      {logRecord(12, 880), LogEntry{12, 880}},
      {logRecord(99, 880), LogEntry{99, 880}},
      {logRecord(4, 853), LogEntry{4, 853}},
      {"Error-3 in line 880      ", LogEntry{-3, 880}},
      {"Error 1 in line 123456789", LogEntry{1, 123456789}},
      {std::string(25, '\0'), std::nullopt},
      {std::string(25, ' '), std::nullopt},
      {"Error 12 in line 880    x", std::nullopt},
      {padded + std::string(5, '\0'), std::nullopt},
      {"Error12 in line 880      ", std::nullopt},
      {"Error 012 in line 880    ", std::nullopt},
      {"Error -0 in line 880     ", std::nullopt},
      {"Error 12 in line         ", std::nullopt},
      {"Error 12 in line 8 80    ", std::nullopt},
      {"error 12 in line 880     ", std::nullopt},
      {"Error 12  in line 880    ", std::nullopt},
      {"\xFF\xFEgarbage bytes here!!!!!", std::nullopt},
      // Not 25 bytes: a part-record, or more than one.
      {padded, std::nullopt},
      {logRecord(12, 880) + " ", std::nullopt},
  };
  for (const Case& c : cases) {
    // PrintToString escapes bytes that do not print, so a record of zero bytes can still be told
    // from the others in the output.
    SCOPED_TRACE(::testing::PrintToString(c.record));
    const std::optional<LogEntry> entry = parseLogRecord(c.record);
    // Settles that both sides have an entry or neither has, so once the next line has passed over
    // the empty ones, both can be dereferenced.
    ASSERT_EQ(entry.has_value(), c.entry.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->code, c.entry->code);
    EXPECT_EQ(entry->step, c.entry->step);
  }
}

// A case of the printed section: the directory made by setUp, and the
// section printed of it.
struct SectionCase : testing::NamedCase {
  std::function<void(TempDirectory&)> setUp;
  // The whole text expected, the blank line it starts with included; it is compared as one string,
  // so spacing and punctuation count.
  std::string section;
};

class ErrorLogSectionTest : public ::testing::TestWithParam<SectionCase> {};

// Nothing is put between the records, since the log has no separators: a record is found by its
// offset, a multiple of 25.
std::string logOf(const std::vector<std::string>& records) {
  std::string bytes;
  for (const std::string& record : records) bytes += record;
  return bytes;
}

std::function<void(TempDirectory&)> logHolding(std::string bytes) {
  // Holds its own copy of the bytes, because the case calls it long after logHolding has returned.
  return [bytes](TempDirectory& directory) { directory.write(Log, bytes); };
}

TEST_P(ErrorLogSectionTest, SaysWhatTheLogHolds) {
  TempDirectory directory;
  // The directory starts empty, so a setUp that does nothing is the case of no log.
  GetParam().setUp(directory);
  std::ostringstream out;
  // Reading and printing are tested as a pair: readErrorLog takes in the state of the log, and
  // printErrorLog puts it into words.
  printErrorLog(out, readErrorLog(directory.path()));
  EXPECT_EQ(out.str(), GetParam().section);
}

// Shared by the cases of a log that ce-sort will not append to: the two symbolic links, the
// directory, the fifo and the file with a second name. The last is still a regular file, so its
// records are shown all the same.
const std::string NotWritten =
    "ce-sort writes no record to it: a failed run writes its record to standard error instead";

// Records are numbered by their place in the log, not in the list shown: of seven, the last five
// are 3 to 7, and the single byte after them is where record 8 will go. In the quoted bytes a run
// of equal unprintable ones is shown once with its count, \x00{25}, a tab is shown as \x09, and
// quotes and backslashes are escaped, so the quoting stays unambiguous.
INSTANTIATE_TEST_SUITE_P(
    ErrorLogs, ErrorLogSectionTest,
    ::testing::Values(
        SectionCase{"NoLog", [](TempDirectory&) {},
                    "\nError log CE-SORT.ERR: there is none; no failed run has recorded its "
                    "failure here\n"},
        SectionCase{"EmptyLog", logHolding(""), "\nError log CE-SORT.ERR: 0 records of 25 bytes\n"},
        SectionCase{"KnownCodeAndStep", logHolding(logRecord(12, 840)),
                    "\nError log CE-SORT.ERR: 1 record of 25 bytes\n"
                    "       1  \"Error 12 in line 840\"\n"
                    "          code 12: the database lock could not be had: another run held it "
                    "too long\n"
                    "          step 840: taking the database lock\n"},
        SectionCase{"UnknownCodeAndUnknownStep",
                    logHolding(logOf({logRecord(99, 880), logRecord(2, 853)})),
                    "\nError log CE-SORT.ERR: 2 records of 25 bytes\n"
                    "       1  \"Error 99 in line 880\"\n"
                    "          code 99: no failure code of ce-sort\n"
                    "          step 880: copying in title order\n"
                    "       2  \"Error 2 in line 853\"\n"
                    "          code 2: a file could not be opened or created, or is no regular "
                    "file\n"
                    "          step 853: no step of a ce-sort run\n"},
        SectionCase{"GarbageShownAsItsBytes",
                    logHolding(std::string(25, '\0') + "Error 1\tin line 0\"\\      "),
                    "\nError log CE-SORT.ERR: 2 records of 25 bytes\n"
                    "       1  \"\\x00{25}\"  unreadable: not a record ce-sort writes\n"
                    "       2  \"Error 1\\x09in line 0\\\"\\\\      \"  unreadable: not a record "
                    "ce-sort writes\n"},
        SectionCase{"PartRecordAtTheEnd", logHolding(logRecord(4, 880) + "Error 2 in"),
                    "\nError log CE-SORT.ERR: 1 record of 25 bytes\n"
                    "       1  \"Error 4 in line 880\"\n"
                    "          code 4: a record could not be written, a full disk among the "
                    "reasons\n"
                    "          step 880: copying in title order\n"
                    "  It ends in part of a record, 10 bytes: \"Error 2 in\"; the next failed "
                    "run writes its record over them, as record 2.\n"},
        SectionCase{"OnlyAPartRecord", logHolding("Err"),
                    "\nError log CE-SORT.ERR: 0 records of 25 bytes\n"
                    "  It ends in part of a record, 3 bytes: \"Err\"; the next failed run "
                    "writes its record over them, as record 1.\n"},
        SectionCase{"TheLastFiveOfALongLog",
                    logHolding(logOf({logRecord(1, 0), logRecord(2, 850), logRecord(3, 852),
                                      logRecord(5, 851), logRecord(6, 860), logRecord(9, 881),
                                      logRecord(13, 845)}) +
                               "E"),
                    "\nError log CE-SORT.ERR: 7 records of 25 bytes; the last 5 shown\n"
                    "       3  \"Error 3 in line 852\"\n"
                    "          code 3: a record could not be read\n"
                    "          step 852: opening TITLE.CED\n"
                    "       4  \"Error 5 in line 851\"\n"
                    "          code 5: a file too long for a record count (over 32767 "
                    "records)\n"
                    "          step 851: opening INDEX.CED\n"
                    "       5  \"Error 6 in line 860\"\n"
                    "          code 6: more reviews than a run can sort (over 5000)\n"
                    "          step 860: loading and sorting the titles\n"
                    "       6  \"Error 9 in line 881\"\n"
                    "          code 9: a work file could not be put in place of its database "
                    "file\n"
                    "          step 881: renumbering the latest list and replacing the "
                    "database files\n"
                    "       7  \"Error 13 in line 845\"\n"
                    "          code 13: an interrupted replacement names a database file that "
                    "has changed since\n"
                    "          step 845: finishing a replacement an earlier run committed\n"
                    "  It ends in part of a record, 1 byte: \"E\"; the next failed run writes "
                    "its record over them, as record 8.\n"},
        SectionCase{"SymbolicLink",
                    [](TempDirectory& directory) {
                      // The link leads to a well-formed record, so a reader that followed it would
                      // print that record and fail the case.
                      directory.write("elsewhere", logRecord(2, 852));
                      std::filesystem::create_symlink("elsewhere", directory.path() / Log);
                    },
                    "\nError log CE-SORT.ERR: a symbolic link, not read; " + NotWritten + "\n"},
        SectionCase{"DanglingSymbolicLink",
                    [](TempDirectory& directory) {
                      // The target does not exist. A look that followed the link would find
                      // nothing and report that there is no log, where the name is in fact taken.
                      std::filesystem::create_symlink("gone", directory.path() / Log);
                    },
                    "\nError log CE-SORT.ERR: a symbolic link, not read; " + NotWritten + "\n"},
        SectionCase{"Directory",
                    [](TempDirectory& directory) {
                      std::filesystem::create_directory(directory.path() / Log);
                    },
                    "\nError log CE-SORT.ERR: not a regular file, not read; " + NotWritten +
                        "\n"},
        SectionCase{"Fifo",
                    [](TempDirectory& directory) {
                      // Opening a fifo for reading normally waits for a writer, and none comes
                      // here, so a reader that opened it before looking at its kind could hang the
                      // test. A failed ASSERT leaves only this lambda; the test body goes on after
                      // it.
                      ASSERT_EQ(::mkfifo((directory.path() / Log).c_str(), 0644), 0);
                    },
                    "\nError log CE-SORT.ERR: not a regular file, not read; " + NotWritten +
                        "\n"},
        SectionCase{"SecondName",
                    [](TempDirectory& directory) {
                      directory.write(Log, logRecord(7, 890));
                      // A hard link, so both names are the same file and its link count is 2, the
                      // number the section reports.
                      std::filesystem::create_hard_link(directory.path() / Log,
                                                        directory.path() / "LOG.COPY");
                    },
                    "\nError log CE-SORT.ERR: 1 record of 25 bytes\n"
                    "  It has 2 names: " +
                        NotWritten +
                        ".\n"
                        "       1  \"Error 7 in line 890\"\n"
                        "          code 7: closing or flushing the files failed: written "
                        "records may not be on the disk\n"
                        "          step 890: ending the run: closing the files, clearing the "
                        "screen, giving the lock up\n"}),
    testing::caseName<SectionCase>);

// A log that cannot be read says why. Root reads a file whatever its bits:
// under root the log is read as the user nobody, in a directory of nobody's.
TEST(ErrorLogView, SaysWhyALogCannotBeRead) {
  const testing::RunUser user;
  // Root would read the file in spite of its bits, so without another user to read as, there is no
  // refusal to test.
  if (::geteuid() == 0 && !user.switched) GTEST_SKIP() << "root, and no user nobody to read as";
  TempDirectory directory;
  // The mode 0 takes the read bit from everyone, the owner included, so the reading user is
  // refused even though the directory is its own.
  directory.write(Log, logRecord(2, 852), 0);
  testing::giveTo(directory.path(), user);
  // The lambda does the reading as the other user and hands the text back. An empty optional means
  // that the user could not be taken on, which is a reason to skip and not a failure.
  const std::optional<std::string> section = testing::answerAs(user, [&directory] {
    std::ostringstream out;
    printErrorLog(out, readErrorLog(directory.path()));
    return out.str();
  });
  if (!section) GTEST_SKIP() << "root, and the process may not take the user nobody on";
  EXPECT_EQ(*section, "\nError log CE-SORT.ERR: cannot be read: Permission denied\n");
}

// The log is shown, never judged: the checks, and so the exit status, are
// those of the database alone.
TEST(ErrorLogView, TheLogChangesNoCheck) {
  const TempDirectory bare;
  testing::writeDirectory(bare.path(), testing::database({"Alpha", "Beta"}));
  // The yardstick: the checks of the same two-title database with no log beside it.
  const std::vector<CheckResult> without = checkDatabase(readDatabase(bare.path()));
  // One whole record, an unreadable record followed by a part, and a whole record followed by a
  // part: a sound log as well as damaged ones must leave the checks alone.
  for (const std::string& log :
       {logRecord(12, 840), std::string(25, '\0') + "part", logRecord(2, 852) + "Er"}) {
    SCOPED_TRACE(::testing::PrintToString(log));
    // A directory for each log, holding the same database as the bare one, so the log is the only
    // difference between the two results.
    TempDirectory directory;
    testing::writeDirectory(directory.path(), testing::database({"Alpha", "Beta"}));
    directory.write(Log, log);
    const DatabaseSnapshot snapshot = readDatabase(directory.path());
    // Shows that the snapshot did take the log in. If it had been missed, equal checks would prove
    // nothing.
    EXPECT_EQ(snapshot.errorLog.kind, ErrorLogState::Kind::File);
    const std::vector<CheckResult> with = checkDatabase(snapshot);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t check = 0; check < with.size(); ++check) {
      EXPECT_EQ(with[check].status, without[check].status) << with[check].verdict;
      // The wording is compared as well as the status, so a check that still passed but mentioned
      // the log would be caught.
      EXPECT_EQ(with[check].verdict, without[check].verdict);
    }
  }
}

}  // namespace
}  // namespace cesort::tools
