// The command line: --help and --version answer on stdout, anything else is
// refused with the usage on stderr; none of them touches a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/sort_run_fixture.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;

struct ArgumentsCase {
  std::string name;
  std::vector<std::string> arguments;
  int exitStatus;
  bool answersOnStdout;  // else the usage goes to stderr
};

void PrintTo(const ArgumentsCase& call, std::ostream* out) { *out << call.name; }

std::string caseName(const ::testing::TestParamInfo<ArgumentsCase>& info) {
  return info.param.name;
}

// Directories a run would change: by deleting the review file it makes, and
// by a rewrite of an out-of-order database with stale work files.
std::vector<DirectoryImage> directoriesARunWouldChange() {
  DirectoryImage outOfOrder = testing::database({"B", "", "A"});
  outOfOrder["LATEST.CED"] = testing::slot("a", "00001");
  outOfOrder["REVIEW.TMP"] = "stale";
  return {{}, {{"REVIEW.CED", ""}}, outOfOrder};
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, AnswersWithoutTouchingAFile) {
  const ArgumentsCase& call = GetParam();
  for (const DirectoryImage& before : directoriesARunWouldChange()) {
    const testing::TempDirectory directory;
    testing::writeDirectory(directory.path(), before);
    const std::vector<std::string> namesBefore = directory.names();

    const testing::ProgramResult result = runSort(directory, call.arguments);

    EXPECT_EQ(result.exitStatus, call.exitStatus);
    const std::string& answer = call.answersOnStdout ? result.out : result.err;
    const std::string& silent = call.answersOnStdout ? result.err : result.out;
    EXPECT_NE(answer.find("ce-sort"), std::string::npos) << answer;
    EXPECT_EQ(silent, "");
    EXPECT_EQ(answer.find('\x1b'), std::string::npos);
    EXPECT_EQ(directory.names(), namesBefore);
    EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(directory.path())), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(ArgumentsCase{"Help", {"--help"}, 0, true},
                      ArgumentsCase{"Version", {"--version"}, 0, true},
                      ArgumentsCase{"WordArgument", {"x"}, 2, false},
                      ArgumentsCase{"UnknownOption", {"--bogus"}, 2, false},
                      ArgumentsCase{"ShortOption", {"-h"}, 2, false},
                      ArgumentsCase{"EmptyArgument", {""}, 2, false},
                      ArgumentsCase{"HelpWithAnotherArgument", {"--help", "x"}, 2, false},
                      ArgumentsCase{"VersionAndHelp", {"--version", "--help"}, 2, false},
                      ArgumentsCase{"TwoWords", {"x", "y"}, 2, false}),
    caseName);

TEST(CommandLineAnswerTest, HelpShowsTheUsageThatARefusalShows) {
  const testing::TempDirectory directory;
  const testing::ProgramResult help = runSort(directory, {"--help"});
  const testing::ProgramResult refusal = runSort(directory, {"--bogus"});
  EXPECT_EQ(help.out.rfind("Usage: ce-sort", 0), 0U) << help.out;
  EXPECT_EQ(refusal.err, help.out);
}

TEST(CommandLineAnswerTest, VersionNamesTheProgramOnOneLine) {
  const testing::TempDirectory directory;
  const std::string version = runSort(directory, {"--version"}).out;
  EXPECT_EQ(version.rfind("ce-sort ", 0), 0U) << version;
  EXPECT_EQ(version.find('\n'), version.size() - 1) << version;
}

}  // namespace
}  // namespace cesort::e2e
