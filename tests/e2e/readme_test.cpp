// The README against the program: the options its command-line part lists
// are those ce-sort --help lists, the exit statuses it gives are those the
// program returns for them, and its table of the database files names every
// file of base/file_names.h, and no other, with the record lengths of
// base/record_layouts.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using Lines = std::vector<std::string>;

Lines linesOf(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Lines readmeLines() {
  std::ifstream in(CE_SORT_README);
  std::stringstream text;
  text << in.rdbuf();
  return linesOf(text.str());
}

// The lines under the "## " heading, up to the next one.
Lines section(const Lines& lines, const std::string& heading) {
  Lines part;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.starts_with("## ")) inside = line == "## " + heading;
    if (inside) part.push_back(line);
  }
  return part;
}

// The paragraph that begins with `start`, as one line.
std::string paragraph(const Lines& lines, const std::string& start) {
  std::string text;
  for (const std::string& line : lines) {
    if (text.empty() && !line.starts_with(start)) continue;
    if (line.empty()) break;
    text += (text.empty() ? "" : " ") + line;
  }
  return text;
}

// "--directory" of "--directory=DIR", "-C" of "-C DIR".
std::string optionName(std::string_view spelling) {
  return std::string(spelling.substr(0, spelling.find_first_of("= ")));
}

// The options the README's list names at the head of its items: the
// backquoted words that begin with a dash, on each item's first line.
std::set<std::string> readmeOptions(const Lines& commandLinePart) {
  std::set<std::string> names;
  const std::regex quoted("`(-[^`]*)`");
  for (const std::string& line : commandLinePart) {
    if (!line.starts_with("- ")) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), quoted), end; it != end; ++it) {
      names.insert(optionName((*it)[1].str()));
    }
  }
  return names;
}

// The options the help lists: the lines of its table, "  -C, --directory=DIR  ...".
std::set<std::string> helpOptions(const std::string& help) {
  std::set<std::string> names;
  for (const std::string& line : linesOf(help)) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == 0 || start == std::string::npos || line[start] != '-') continue;
    std::string_view column = std::string_view(line).substr(start);
    column = column.substr(0, column.find("  "));
    for (std::size_t comma; (comma = column.find(", ")) != std::string_view::npos;) {
      names.insert(optionName(column.substr(0, comma)));
      column.remove_prefix(comma + 2);
    }
    names.insert(optionName(column));
  }
  return names;
}

TEST(ReadmeTest, TheCommandLinePartListsTheOptionsOfHelp) {
  const Lines part = section(readmeLines(), "The command line");
  ASSERT_FALSE(part.empty());
  const testing::TempDirectory directory;
  const testing::ProgramResult help =
      testing::runProgram(CE_SORT_BINARY, {"--help"}, directory.path());
  ASSERT_EQ(help.exitStatus, 0);
  const std::set<std::string> listed = helpOptions(help.out);
  ASSERT_TRUE(listed.contains("-C") && listed.contains("--version")) << help.out;
  EXPECT_EQ(readmeOptions(part), listed);
}

// Each exit status the README gives, with words of what it is for, and a
// command line and directory that bring it about.
TEST(ReadmeTest, TheExitStatusesAreThoseTheProgramReturns) {
  struct Status {
    std::string words;
    std::vector<std::string> arguments;
    bool reviewFileIsADirectory = false;
  };
  const std::map<int, Status> statuses = {
      {0, {"a completed run", {}}},
      {1, {"the failure trap", {}, true}},
      {2, {"a command-line error", {"--bogus"}}},
  };
  const std::string sentence = paragraph(section(readmeLines(), "Failures"), "Exit status:");
  ASSERT_FALSE(sentence.empty());
  // "0 for ..., 1 for ..., 2 for ...": each status with the words up to the
  // next one.
  const std::regex status("\\b(\\d+) for ");
  std::vector<std::smatch> matches;
  for (std::sregex_iterator it(sentence.begin(), sentence.end(), status), end; it != end; ++it) {
    matches.push_back(*it);
  }
  std::map<int, std::string> given;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    const auto from = static_cast<std::size_t>(matches[i].position() + matches[i].length());
    const auto to = i + 1 < matches.size() ? static_cast<std::size_t>(matches[i + 1].position())
                                           : sentence.size();
    given[std::stoi(matches[i][1].str())] = sentence.substr(from, to - from);
  }
  ASSERT_EQ(given.size(), statuses.size()) << sentence;
  for (const auto& [code, expected] : statuses) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(given.contains(code)) << sentence;
    EXPECT_NE(given[code].find(expected.words), std::string::npos) << given[code];
    const testing::TempDirectory directory;
    if (expected.reviewFileIsADirectory) {
      std::filesystem::create_directory(directory.path() / base::ReviewFileName);
    }
    const testing::ProgramResult result =
        testing::runProgram(CE_SORT_BINARY, expected.arguments, directory.path());
    EXPECT_EQ(result.exitStatus, code) << result.err;
  }
}

TEST(ReadmeTest, TheFileTableNamesEveryFileOfTheDirectory) {
  const Lines part = section(readmeLines(), "The database files");
  std::set<std::string> named;
  std::map<std::string, int> recordLengths;
  const std::regex name("[A-Z][A-Z-]*\\.[A-Z0-9]{3}");
  const std::regex range("([A-Z][A-Z-]*\\.[A-Z]+)(\\d) to \\1(\\d)");
  const std::regex row("^\\| ([A-Z][A-Z-]*\\.[A-Z0-9]{3}) \\| (\\d+) bytes \\|.*");
  for (const std::string& line : part) {
    if (!line.starts_with("| ") || line.starts_with("| file ")) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it) {
      named.insert(it->str());
    }
    // "CE-SORT.BK1 to CE-SORT.BK4": the names between too.
    for (std::sregex_iterator it(line.begin(), line.end(), range), end; it != end; ++it) {
      for (int n = std::stoi((*it)[2].str()); n <= std::stoi((*it)[3].str()); ++n) {
        named.insert((*it)[1].str() + std::to_string(n));
      }
    }
    if (std::smatch match; std::regex_match(line, match, row)) {
      recordLengths[match[1].str()] = std::stoi(match[2].str());
    }
  }

  std::set<std::string> files = {
      std::string(base::CommitRecordFileName), std::string(base::ErrorLogFileName),
      std::string(base::LockFileName), std::string(base::LockDraftFileName)};
  for (const auto& set : {base::DatabaseFileNames, base::WorkFileNames, base::BackupFileNames,
                          base::BackupStagingFileNames}) {
    files.insert(set.begin(), set.end());
  }
  EXPECT_EQ(named, files);
  EXPECT_EQ(recordLengths, (std::map<std::string, int>{
                               {std::string(base::ReviewFileName), base::ReviewRecordLength},
                               {std::string(base::IndexFileName), base::IndexRecordLength},
                               {std::string(base::TitleFileName), base::TitleRecordLength},
                               {std::string(base::LatestFileName), base::SlotRecordLength},
                               {std::string(base::ErrorLogFileName), base::LogRecordLength},
                           }));
}

}  // namespace
}  // namespace cesort::e2e
