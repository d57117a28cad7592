// Running the real ce-sort binary in a fresh directory and comparing the
// directory afterwards with the database oracle.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/named_case.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {

// Runs ce-sort in the directory. TERM names a terminal, so that only stdout
// not being one keeps control sequences off the screen.
inline testing::ProgramResult runSort(const testing::TempDirectory& directory,
                                      const std::vector<std::string>& arguments = {}) {
  return testing::runProgram(CE_SORT_BINARY, arguments, directory.path(), {"TERM=xterm"});
}

// Runs ce-sort once in the directory as it stands and expects what the oracle
// expects: the whole directory byte for byte, the exit status, the plain
// banner on stdout and nothing on stderr. Returns the directory afterwards.
inline testing::DirectoryImage expectRunAsOracle(const testing::TempDirectory& directory) {
  const testing::DirectoryImage before = testing::readDirectory(directory.path());
  const testing::DirectoryImage expected = testing::expectedAfterRun(before);
  const testing::ProgramResult result = runSort(directory);
  const testing::DirectoryImage after = testing::readDirectory(directory.path());
  EXPECT_EQ(result.exitStatus, testing::expectedExitStatus(before));
  EXPECT_EQ(result.out, testing::NonTerminalScreen);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::describeDifference(expected, after), "");
  // Only regular files are compared above; the run must not leave anything else.
  EXPECT_EQ(directory.names().size(), after.size());
  return after;
}

// The same in a fresh directory holding exactly the files of `before`.
inline testing::DirectoryImage expectRunAsOracle(const testing::DirectoryImage& before) {
  const testing::TempDirectory directory;
  testing::writeDirectory(directory.path(), before);
  return expectRunAsOracle(directory);
}

using testing::with;
using testing::without;

// A case of a table: a name for the test and the directory before the run.
struct DirectoryCase : testing::NamedCase {
  testing::DirectoryImage before;
};

using testing::caseName;

}  // namespace cesort::e2e
