// The command line of the real program: --help and --version answer on
// stdout; a command line that does not parse, or an operand that is not one
// directory, is refused with two lines on stderr and exit status 2; -C DIR, or
// DIR alone, runs on the database in another directory, and a directory that
// cannot be entered is refused the same way. None of the refusals touches a
// file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"
#include "support/copyright_notice.h"
#include "support/named_case.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;

// The second line of every usage error in UsageErrorTest. A directory that -C cannot enter is
// answered with one line alone, so the tests further down compare without it.
const std::string TryHelp = "Try 'ce-sort --help' for more information.\n";

// Directories a run would change: by deleting the review file it makes, and
// by a rewrite of an out-of-order database with stale work files.
std::vector<DirectoryImage> directoriesARunWouldChange() {
  // B stands before A and a blank title lies between them; either of these is enough to make a run
  // rewrite the database.
  DirectoryImage outOfOrder = testing::database({"B", "", "A"});
  // The slot names review 1, which is B. Sorting would put A in front of it, so a run would have
  // to renumber this list as well.
  outOfOrder["LATEST.CED"] = testing::slot("a", "00001");
  outOfOrder["REVIEW.TMP"] = "stale";
  // An empty directory shows up any file a run creates, the lone empty review file shows up a
  // removal, and the third image shows up a rewrite.
  return {{}, {{"REVIEW.CED", ""}}, outOfOrder};
}

// Runs ce-sort with the arguments in each directory a run would change and
// expects it to leave every one of them as it was.
std::vector<testing::ProgramResult> runUntouched(const std::vector<std::string>& arguments) {
  // Gathers one result for each starting directory, three in all, which is why callers loop over
  // what they get back. The checks are EXPECT and not ASSERT: a function that returns a value
  // cannot use ASSERT, and this way a change in one directory does not hide the outcome in the
  // next.
  std::vector<testing::ProgramResult> results;
  for (const DirectoryImage& before : directoriesARunWouldChange()) {
    // Made anew in each round, so nothing left by one image can be mistaken for part of another.
    const testing::TempDirectory directory;
    testing::writeDirectory(directory.path(), before);
    const std::vector<std::string> namesBefore = directory.names();
    results.push_back(runSort(directory, arguments));
    EXPECT_EQ(directory.names(), namesBefore);
    EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(directory.path())), "");
  }
  return results;
}

// The cases below fill this by position: the name goes to the NamedCase base, then come the
// arguments and the message. A new field placed before these would shift every case. firstLine
// carries no line end; the test adds it.
struct UsageErrorCase : testing::NamedCase {
  std::vector<std::string> arguments;
  std::string firstLine;
};

class UsageErrorTest : public ::testing::TestWithParam<UsageErrorCase> {};

// Status 2 sets a refused command line apart from a run that failed, which exits with 1. Standard
// error is compared whole, so an extra line fails the test too.
TEST_P(UsageErrorTest, SaysWhatIsWrongInTwoLinesAndTouchesNothing) {
  const UsageErrorCase& c = GetParam();
  for (const testing::ProgramResult& result : runUntouched(c.arguments)) {
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, c.firstLine + "\n" + TryHelp);
    EXPECT_EQ(result.out, "");
  }
}

// Relative operands are looked up in the fresh directory, where no foo exists, while /dev/null
// exists everywhere but is no directory. In -vxb the letter v is accepted and x is the first one
// refused. --ver fits both --verbose and --version, whereas --vers, used further down, fits only
// one. After -- even -v counts as an operand, and --help does not excuse a bad operand beside it.
// The names become parts of test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrorTest,
    ::testing::Values(
        UsageErrorCase{"MissingOperand", {"foo"}, "ce-sort: 'foo': No such file or directory"},
        UsageErrorCase{"EmptyOperand", {""}, "ce-sort: '': No such file or directory"},
        UsageErrorCase{"FileOperand", {"-v", "/dev/null"}, "ce-sort: '/dev/null': Not a directory"},
        UsageErrorCase{
            "FileOperandInADirectory", {"/dev/null/x"}, "ce-sort: '/dev/null/x': Not a directory"},
        UsageErrorCase{"TwoOperands", {"-v", ".", "/"}, "ce-sort: too many operands: '.' '/'"},
        UsageErrorCase{"ThreeOperands", {".", "x", "y"}, "ce-sort: too many operands: '.' 'x' 'y'"},
        UsageErrorCase{
            "OperandBesideDirectoryOption", {"-C", ".", "."}, "ce-sort: operand '.' given with -C"},
        UsageErrorCase{"OperandBeforeDirectoryOption",
                       {".", "--directory=."},
                       "ce-sort: operand '.' given with -C"},
        UsageErrorCase{
            "OperandAfterDoubleDash", {"--", "-v"}, "ce-sort: '-v': No such file or directory"},
        UsageErrorCase{
            "MissingOperandBesideHelp", {"--help", "x"}, "ce-sort: 'x': No such file or directory"},
        UsageErrorCase{"UnknownOption", {"--bogus"}, "ce-sort: unrecognized option '--bogus'"},
        UsageErrorCase{"ShortHelp", {"-h"}, "ce-sort: invalid option -- 'h'"},
        UsageErrorCase{"UnknownLetterInACluster", {"-vxb"}, "ce-sort: invalid option -- 'x'"},
        UsageErrorCase{"AmbiguousAbbreviation",
                       {"--ver"},
                       "ce-sort: option '--ver' is ambiguous; possibilities: '--verbose' "
                       "'--version'"},
        UsageErrorCase{
            "DirectoryWithoutValue", {"-C"}, "ce-sort: option requires an argument -- 'C'"},
        UsageErrorCase{"LongDirectoryWithoutValue",
                       {"--directory"},
                       "ce-sort: option '--directory' requires an argument"},
        UsageErrorCase{"ValueToAnOptionWithout",
                       {"--verbose=yes"},
                       "ce-sort: option '--verbose' doesn't allow an argument"}),
    testing::caseName<UsageErrorCase>);

TEST(CommandLineAnswerTest, HelpListsTheOptionsAndPointsAtInspect) {
  for (const testing::ProgramResult& help : runUntouched({"--help"})) {
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(help.out.rfind("Usage: ce-sort [OPTION]... [DIR]\n", 0), 0U) << help.out;
    for (const char* part : {"-C, --directory=DIR", "-v, --verbose", "-b, --backup", "--help",
                             "--version", "ce-inspect DIR", "25-byte record"}) {
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    // No escape character may appear: help is plain text without any screen control.
    EXPECT_EQ(help.out.find('\x1b'), std::string::npos);
  }
}

// The name and version on the first line, then the copyright and the licence.
TEST(CommandLineAnswerTest, VersionNamesTheProgramItsCopyrightAndLicence) {
  const std::string expected =
      std::string("ce-sort ") + CE_SORT_VERSION + "\n" + std::string(testing::CopyrightNotice);
  // --vers is the shortest prefix that --verbose does not share. In the last list --version comes
  // before --help, and the version alone is printed.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"--vers"}, {"-v", "--version", "--help"}}) {
    for (const testing::ProgramResult& version : runUntouched(arguments)) {
      EXPECT_EQ(version.exitStatus, 0);
      EXPECT_EQ(version.err, "");
      EXPECT_EQ(version.out, expected);
    }
  }
}

// -C in every spelling, and the directory as the operand, from a directory
// that holds a database of its own.
TEST(DirectoryOptionTest, SortsTheDatabaseInTheDirectoryNamed) {
  const DirectoryImage elsewhere = with(testing::database({"Delta", "", "Alpha", "Charlie"}),
                                        "LATEST.CED", testing::slot("one", "    1"));
  // Also out of order, so a run that worked on the current directory by mistake would change it
  // and fail the last check of the loop.
  const DirectoryImage here = testing::database({"Zulu", "Yankee"});
  const DirectoryImage expected = testing::expectedAfterRun(elsewhere);
  // Guards the test itself: if the database were already in order, a run that did nothing would
  // pass.
  ASSERT_NE(testing::describeDifference(elsewhere, expected), "");

  // With -C given twice the last one counts, and the absent directory named first does no harm.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-C", "db"},
                                             {"-Cdb"},
                                             {"--directory=db"},
                                             {"--directory", "db"},
                                             {"--dir=db"},
                                             {"-C", "absent", "-C", "db"},
                                             {"db"},
                                             {"db/"},
                                             {"--", "db"}}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const testing::TempDirectory directory;
    testing::writeDirectory(directory.path(), here);
    ASSERT_TRUE(std::filesystem::create_directory(directory.path() / "db"));
    testing::writeDirectory(directory.path() / "db", elsewhere);

    const testing::ProgramResult result = runSort(directory, arguments);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, testing::NonTerminalScreen);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(
        testing::describeDifference(expected, testing::readDirectory(directory.path() / "db")), "");
    EXPECT_EQ(testing::describeDifference(here, testing::readDirectory(directory.path())), "");
  }
}

TEST(DirectoryOptionTest, ADirectoryThatCannotBeEnteredIsRefused) {
  struct Case {
    std::string directory;
    std::string reason;
  };
  // An empty name is refused like a missing directory and is not taken to mean the current one.
  const Case cases[] = {{"absent", "No such file or directory"},
                        {"/dev/null", "Not a directory"},
                        {"", "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    for (const testing::ProgramResult& result : runUntouched({"-v", "-C", c.directory})) {
      EXPECT_EQ(result.exitStatus, 2);
      // The whole of standard error is this one line, and -v adds nothing to it.
      EXPECT_EQ(result.err,
                "ce-sort: cannot enter directory '" + c.directory + "': " + c.reason + "\n");
      EXPECT_EQ(result.out, "");
    }
  }
}

// Root enters any directory; a user without the right to search it cannot.
TEST(DirectoryOptionTest, ADirectoryWithoutSearchPermissionIsRefused) {
  // Only root can switch to another user here, and root itself would pass the permission check
  // under test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  const testing::TempDirectory directory;
  // Lets nobody search the outer directory. If it were private to root, looking up locked inside
  // it would already fail with the same message, and the test would pass for the wrong reason.
  ASSERT_EQ(::chmod(directory.path().c_str(), 0755), 0);
  const std::filesystem::path locked = directory.path() / "locked";
  ASSERT_TRUE(std::filesystem::create_directory(locked));
  testing::writeDirectory(locked, testing::database({"B", "A"}));
  // Root owns the directory and nobody else has any right to it, so the program is denied while
  // the test can still read the files.
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  const DirectoryImage before = testing::readDirectory(locked);

  for (const std::vector<std::string>& directoryArguments :
       std::vector<std::vector<std::string>>{{"-C", "locked"}, {"locked"}}) {
    SCOPED_TRACE(::testing::PrintToString(directoryArguments));
    std::vector<std::string> arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                          CE_SORT_BINARY};
    // Placed after the program's path, so setpriv hands them on and does not read -C as an option
    // of its own.
    arguments.insert(arguments.end(), directoryArguments.begin(), directoryArguments.end());
    const testing::ProgramResult result =
        testing::runProgram("/usr/bin/setpriv", arguments, directory.path());
    // setpriv replaces itself with the program, so this is the status of ce-sort.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "ce-sort: cannot enter directory 'locked': Permission denied\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(locked)), "");
  }
}

}  // namespace
}  // namespace cesort::e2e
