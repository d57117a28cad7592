// The real program on real files with system calls made to fail by strace's
// fault injection: each failure ends with exit status 1, the banner alone on
// stdout, nothing on stderr, one more record in the error log, no work file,
// and every other file as the failure found it, or, after the commit, the
// replacement left for the next run to finish. Each system call a run makes
// fails with the code the failure table gives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/file_lists.h"
#include "support/named_case.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

using testing::DirectoryImage;
using testing::logRecord;

constexpr const char* Strace = "/usr/bin/strace";

// A few reviews in reverse title order, a latest list naming them, and
// files of other names, some of them much like the program's own.
DirectoryImage reversedDatabase() {
  DirectoryImage image = testing::database({"Delta", "Charlie", "Bravo", "Alpha"});
  image["LATEST.CED"] = testing::slot("newest", testing::entryNumber(1)) +
                        testing::slot("older", testing::entryNumber(4));
  image["NOTES.TXT"] = "kept\n";
  image["OTHER.TMP"] = "not a work file";
  image["review.tmp"] = "lower case";
  image["TITLE.TMP.1"] = "an old copy";
  return image;
}

// TERM names a terminal, so that only stdout not being one keeps control
// sequences off it; ASan's leak check cannot run in a traced program.
std::vector<std::string> runEnvironment() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"TERM=xterm", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
}

// The options of a run of the program under strace that injects a fault.
std::vector<std::string> traced(std::vector<std::string> faultOptions) {
  std::vector<std::string> command = {Strace, "--quiet=all", "-f", "-o", "/dev/null"};
  command.insert(command.end(), faultOptions.begin(), faultOptions.end());
  command.insert(command.end(), {"--", CE_SORT_BINARY});
  return command;
}

struct FaultCase {
  std::string name;
  // The command that runs the program with the fault, given the directory's
  // real path.
  std::vector<std::string> (*command)(const std::string& directory);
  std::string logRecord;
  // Database files already replaced when the fault comes; the rest keep
  // their bytes. A fault after the commit leaves the rest of the replacement
  // to the next run, which finishes it.
  std::set<std::string> replaced = {};
  // Whether the program runs out of file descriptors.
  bool exhaustsDescriptors = false;
};

// A sanitized program checks memory through a pipe of its own, which it cannot
// make once the descriptors have run out, and so reports errors that are none.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
constexpr bool SanitizedBuild = __has_feature(address_sanitizer);
#else
constexpr bool SanitizedBuild = false;
#endif

const std::vector<FaultCase> FaultCases = {
    {"FullDiskWhileTheWorkFilesAreWritten",
     [](const std::string& directory) {
       std::vector<std::string> options;
       for (const std::string& work : testing::TransientFiles) {
         options.insert(options.end(), {"-P", directory + "/" + work});
       }
       options.insert(options.end(),
                      {"-e", "trace=pwrite64", "-e", "inject=pwrite64:error=ENOSPC"});
       return traced(options);
     },
     logRecord(4, 880)},
    {"TheIndexFileCannotBeOpened",
     [](const std::string&) {
       return traced({"-P", "INDEX.CED", "-e", "trace=openat", "-e", "inject=openat:error=EACCES"});
     },
     logRecord(2, 851)},
    {"TheIndexFileCannotBeReplaced",
     [](const std::string&) {
       return traced({"-P", "INDEX.CED", "-e", "trace=renameat,renameat2", "-e",
                      "inject=renameat,renameat2:error=EXDEV"});
     },
     logRecord(9, 881),
     {"REVIEW.CED"}},
    // A file size limit of 1 KiB, below the review work file's size: the
    // write over it fails instead of ending the program.
    {"AFileSizeLimitBelowTheWorkFilesSize",
     [](const std::string&) -> std::vector<std::string> {
       return {"/bin/bash", "-c", "ulimit -f 1 && exec \"$0\"", CE_SORT_BINARY};
     },
     logRecord(4, 880)},
    // Descriptors 0 to 7 only: standard input, output and error, the
    // directory, the three database files and the latest list, so that
    // REVIEW.TMP cannot be made. The log can be opened only once the trap has closed
    // the others.
    {"TooManyOpenFiles",
     [](const std::string&) -> std::vector<std::string> {
       return {"/bin/bash", "-c",
               "for fd in $(ls /proc/$$/fd); do if [ \"$fd\" -gt 2 ]; then eval \"exec $fd>&-\"; "
               "fi; done; ulimit -n 8 && exec \"$0\"",
               CE_SORT_BINARY};
     },
     logRecord(2, 880),
     {},
     true},
};

class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  }

  static testing::ProgramResult run(const testing::TempDirectory& directory,
                                    const FaultCase& fault) {
    const std::vector<std::string> command =
        fault.command(std::filesystem::canonical(directory.path()).string());
    return testing::runProgram(command.front(), {command.begin() + 1, command.end()},
                               directory.path(), runEnvironment());
  }
};

// All the faults in turn in one directory: each run appends its record after
// the ones before, which stay as they were.
TEST_F(FaultInjectionTest, EachFailureIsLoggedAndLeavesTheFilesAsTheyWere) {
  const testing::TempDirectory directory;
  const DirectoryImage before = reversedDatabase();
  const DirectoryImage after = testing::expectedAfterRun(before);
  std::string log;
  for (const FaultCase& fault : FaultCases) {
    if (fault.exhaustsDescriptors && SanitizedBuild) continue;
    SCOPED_TRACE(fault.name);
    testing::writeDirectory(directory.path(), before);
    const testing::ProgramResult result = run(directory, fault);
    log += fault.logRecord;

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, testing::NonTerminalScreen);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(directory.read("CE-SORT.ERR"), log);
    DirectoryImage expected = before;
    for (const std::string& name : fault.replaced) expected[name] = after.at(name);
    expected["CE-SORT.ERR"] = log;
    DirectoryImage found = testing::readDirectory(directory.path());
    for (const std::string& work : testing::TransientFiles) found.erase(work);
    EXPECT_EQ(testing::describeDifference(expected, found), "");
    if (fault.replaced.empty()) {
      for (const std::string& work : testing::TransientFiles) {
        EXPECT_FALSE(std::filesystem::exists(directory.path() / work)) << work;
      }
    } else {
      // Committed: the work files wait for the next run, which finishes the
      // replacement and then has nothing left to do.
      EXPECT_TRUE(std::filesystem::exists(directory.path() / "CE-SORT.CMT"));
      const testing::ProgramResult next =
          testing::runProgram(CE_SORT_BINARY, {}, directory.path(), runEnvironment());
      EXPECT_EQ(next.exitStatus, 0);
      DirectoryImage finished = after;
      finished["CE-SORT.ERR"] = log;
      EXPECT_EQ(testing::describeDifference(finished, testing::readDirectory(directory.path())),
                "");
    }
  }
}

// The hint that the review file will be read is advice the system may
// refuse: refused each time it is given, the run sorts as if it had been
// taken.
TEST_F(FaultInjectionTest, ARefusedReadAheadHintChangesNothing) {
  const testing::TempDirectory directory;
  const testing::TempDirectory traceDirectory;
  const DirectoryImage before = reversedDatabase();
  testing::writeDirectory(directory.path(), before);
  const std::string trace = (traceDirectory.path() / "trace.txt").string();
  const std::vector<std::string> arguments = {"--quiet=all", "-f",
                                              "-o",          trace,
                                              "-P",          "REVIEW.CED",
                                              "-e",          "trace=fadvise64",
                                              "-e",          "inject=fadvise64:error=EIO",
                                              "--",          CE_SORT_BINARY};
  const testing::ProgramResult result =
      testing::runProgram(Strace, arguments, directory.path(), runEnvironment());

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, testing::NonTerminalScreen);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before),
                                        testing::readDirectory(directory.path())),
            "");
  const std::optional<std::string> traced = traceDirectory.read("trace.txt");
  ASSERT_TRUE(traced);
  EXPECT_NE(traced->find("fadvise64("), std::string::npos) << *traced;
  EXPECT_NE(traced->find("(INJECTED)"), std::string::npos) << *traced;
}

// A latest list that ends in a hole: its two slots, then nothing written up
// to 1 MiB.
constexpr std::uintmax_t SparseListLength = std::uintmax_t{1} << 20;

void makeLatestListSparse(const testing::TempDirectory& directory) {
  std::filesystem::resize_file(directory.path() / "LATEST.CED", SparseListLength);
}

// The look for the latest list's data (lseek SEEK_DATA) and the length of
// its work file (ftruncate) fail as the run's own, under step 881, the
// database as it was.
TEST_F(FaultInjectionTest, TheLatestListsHolesFailTheirOwnWay) {
  struct Case {
    const char* name;
    const char* file;
    const char* call;
    const char* error;
    int code;
  };
  const testing::TempDirectory directory;
  std::string log;
  for (const Case& c : {Case{"the look for data", "LATEST.CED", "lseek", "EIO", 3},
                        Case{"the work file's length", "CE-SORT.LST", "ftruncate", "EFBIG", 4}}) {
    SCOPED_TRACE(c.name);
    DirectoryImage before = reversedDatabase();
    testing::writeDirectory(directory.path(), before);
    makeLatestListSparse(directory);
    before["LATEST.CED"].resize(SparseListLength, '\0');
    const std::string path = std::filesystem::canonical(directory.path()).string() + "/" + c.file;
    const std::vector<std::string> command =
        traced({"-P", path, "-e", std::string("trace=") + c.call, "-e",
                std::string("inject=") + c.call + ":error=" + c.error});
    const testing::ProgramResult result = testing::runProgram(
        command.front(), {command.begin() + 1, command.end()}, directory.path(), runEnvironment());
    log += logRecord(c.code, 881);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "");
    before["CE-SORT.ERR"] = log;
    EXPECT_EQ(testing::describeDifference(before, testing::readDirectory(directory.path())), "");
    for (const std::string& work : testing::TransientFiles) {
      EXPECT_FALSE(std::filesystem::exists(directory.path() / work)) << work;
    }
  }
}

// Where the file system tells no holes (lseek SEEK_DATA refused with
// EINVAL), the whole list is data: the run sorts as anywhere else.
TEST_F(FaultInjectionTest, AFileSystemThatTellsNoHolesHasTheListCopiedWhole) {
  const testing::TempDirectory directory;
  DirectoryImage before = reversedDatabase();
  testing::writeDirectory(directory.path(), before);
  makeLatestListSparse(directory);
  before["LATEST.CED"].resize(SparseListLength, '\0');
  const std::vector<std::string> command =
      traced({"-P", std::filesystem::canonical(directory.path()).string() + "/LATEST.CED", "-e",
              "trace=lseek", "-e", "inject=lseek:error=EINVAL"});
  const testing::ProgramResult result = testing::runProgram(
      command.front(), {command.begin() + 1, command.end()}, directory.path(), runEnvironment());

  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::describeDifference(testing::expectedAfterRun(before),
                                        testing::readDirectory(directory.path())),
            "");
}

// One row of the failure table: a system call made to fail, and the code
// and step the run logs for it. The codes are the table's, written here.
struct CodeCase : testing::NamedCase {
  // The strace options that make the call fail, given the directory's real
  // path (a call on a descriptor is matched by its file's full path, one on
  // a name by the name as given).
  std::vector<std::string> (*fault)(const std::string& directory);
  int code;
  int step;
  // The commit stands when the call fails: the next run finishes it.
  bool committed = false;
  // Whether the run had taken the lock, whose file then stays.
  bool locked = true;
  // The database files are another user's, so that the new ones are given
  // their owner (as root only).
  bool othersFiles = false;
};

std::vector<std::string> injecting(std::vector<std::string> paths, const std::string& calls,
                                   const std::string& fault) {
  std::vector<std::string> options;
  for (const std::string& path : paths) options.insert(options.end(), {"-P", path});
  options.insert(options.end(), {"-e", "trace=" + calls, "-e", "inject=" + calls + ":" + fault});
  return traced(options);
}

// How many calls of the system call name the program makes up to and
// including the first one after its first call of marker on markerName, in
// a trace of an unfaulted run of it on image: the number of the call to make
// fail.
int callAfter(const DirectoryImage& image, const std::string& name, const std::string& marker,
              const std::string& markerName) {
  const testing::TempDirectory directory;
  const testing::TempDirectory traceDirectory;
  testing::writeDirectory(directory.path(), image);
  const std::string trace = (traceDirectory.path() / "trace.txt").string();
  testing::runProgram(Strace,
                      {"--quiet=all", "-f", "-o", trace, "-e", "trace=" + name + "," + marker, "--",
                       CE_SORT_BINARY},
                      directory.path(), runEnvironment());
  std::ifstream in(trace);
  int calls = 0;
  bool markerSeen = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" " + name + "(") != std::string::npos) {
      ++calls;
      if (markerSeen) return calls;
    } else if (line.find(" " + marker + "(") != std::string::npos &&
               line.find("\"" + markerName + "\"") != std::string::npos) {
      markerSeen = true;
    }
  }
  ADD_FAILURE() << "no " << name << " after " << marker << " of " << markerName;
  return 1;
}

const std::vector<CodeCase> CodeCases = {
    {"AnOpenFails",
     [](const std::string&) { return injecting({"INDEX.CED"}, "openat", "error=EACCES"); }, 2, 851},
    // The look at the file just made, a name of this run's that goes.
    {"TheLookAtANewWorkFileFails",
     [](const std::string& directory) {
       return injecting({directory + "/REVIEW.TMP"}, "newfstatat,fstat,statx", "error=EIO:when=1");
     },
     2, 880},
    {"AReadFails",
     [](const std::string& directory) {
       return injecting({directory + "/TITLE.CED"}, "read,pread64,preadv,preadv2", "error=EIO");
     },
     3, 860},
    {"ALookAtANameFails",
     [](const std::string&) {
       return injecting({"REVIEW.CED"}, "newfstatat,statx", "error=EIO:when=1");
     },
     3, 840, false, false},
    {"TheQuestionOfAccessFails",
     [](const std::string&) {
       return injecting({"REVIEW.CED"}, "faccessat,faccessat2", "error=EIO");
     },
     3, 840, false, false},
    {"AWriteFails",
     [](const std::string& directory) {
       return injecting({directory + "/INDEX.TMP"}, "pwrite64,pwritev,pwritev2,write",
                        "error=ENOSPC");
     },
     4, 880},
    {"AFlushFails",
     [](const std::string& directory) {
       return injecting({directory + "/REVIEW.TMP"}, "fsync,fdatasync", "error=EIO");
     },
     7, 881},
    {"ACloseFails",
     [](const std::string& directory) {
       return injecting({directory + "/TITLE.TMP"}, "close", "error=EIO");
     },
     7, 881},
    // The commit record's removal, after the renames (its first unlink is
    // the one before it is made, which finds nothing).
    {"ARemovalFails",
     [](const std::string&) {
       return injecting({"CE-SORT.CMT"}, "unlink,unlinkat", "error=EACCES:when=2");
     },
     8, 881, true},
    {"ARenameOverADatabaseFileFails",
     [](const std::string&) {
       return injecting({"INDEX.CED"}, "rename,renameat,renameat2", "error=EXDEV");
     },
     9, 881, true},
    {"GivingTheOwnerFails",
     [](const std::string& directory) {
       return injecting({directory + "/REVIEW.TMP"}, "fchown,fchownat", "error=EPERM");
     },
     15, 881, false, true, true},
    {"TheLockFails", [](const std::string&) { return injecting({}, "flock", "error=ENOLCK"); }, 19,
     840, false, false},
    // The lock file made as a draft where there are no nameless files: its
    // lock fails with the draft's name standing, and the draft goes.
    {"TheLockOfADraftFails",
     [](const std::string& directory) {
       return traced({"-P", ".", "-P", directory + "/CE-SORT.LKN", "-e", "trace=openat,flock", "-e",
                      "inject=openat:error=EOPNOTSUPP:when=2", "-e", "inject=flock:error=ENOLCK"});
     },
     19, 840, false, false},
    // The look at the lock file this run just put under its name: not taken,
    // it goes.
    {"TheLookAtTheNewLockFileFails",
     [](const std::string&) {
       const int call = callAfter(reversedDatabase(), "statx", "linkat", "CE-SORT.LCK");
       return injecting({}, "statx", "error=EIO:when=" + std::to_string(call));
     },
     19, 840, false, false},
    {"GivingTheBitsFails",
     [](const std::string& directory) {
       return injecting({directory + "/REVIEW.TMP"}, "fchmod,fchmodat", "error=EPERM");
     },
     20, 881},
};

class FailureCodeTest : public FaultInjectionTest,
                        public ::testing::WithParamInterface<CodeCase> {};

// The run fails with the row's code in its step, leaves no work file, staged
// backup or lock draft (but what a standing commit needs), keeps the lock
// file only where it took the lock, and the next run leaves the sorted
// database.
TEST_P(FailureCodeTest, EachFailingCallIsLoggedWithItsCode) {
  const CodeCase& row = GetParam();
  if (row.othersFiles && geteuid() != 0) GTEST_SKIP() << "needs root to give files to others";
  const testing::TempDirectory directory;
  const DirectoryImage before = reversedDatabase();
  testing::writeDirectory(directory.path(), before);
  if (row.othersFiles) {
    for (const std::string& name : testing::DatabaseFiles) {
      ASSERT_EQ(::chown((directory.path() / name).c_str(), 65534, 65534), 0) << name;
    }
  }
  const std::vector<std::string> command =
      row.fault(std::filesystem::canonical(directory.path()).string());
  const testing::ProgramResult result = testing::runProgram(
      command.front(), {command.begin() + 1, command.end()}, directory.path(), runEnvironment());

  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(directory.read("CE-SORT.ERR"), logRecord(row.code, row.step));
  EXPECT_EQ(std::filesystem::exists(directory.path() / "CE-SORT.CMT"), row.committed);
  if (!row.committed) {
    DirectoryImage expected = before;
    expected["CE-SORT.ERR"] = logRecord(row.code, row.step);
    EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
    for (const std::string& name : testing::TransientFiles) {
      EXPECT_FALSE(std::filesystem::exists(directory.path() / name)) << name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(directory.path() / "CE-SORT.LKN"));
  EXPECT_EQ(std::filesystem::exists(directory.path() / "CE-SORT.LCK"), row.locked);

  const testing::ProgramResult next =
      testing::runProgram(CE_SORT_BINARY, {}, directory.path(), runEnvironment());
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  DirectoryImage sorted = testing::expectedAfterRun(before);
  sorted["CE-SORT.ERR"] = logRecord(row.code, row.step);
  EXPECT_EQ(testing::describeDifference(sorted, testing::readDirectory(directory.path())), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, FailureCodeTest, ::testing::ValuesIn(CodeCases),
                         testing::caseName<CodeCase>);

// A failing run in a directory where an earlier run left its work files,
// staged backups, latest list and lock draft: once it has found no commit
// record, nothing needs them, and they go with the failure. What is no
// regular file under such a name stays.
TEST(LeftoverRemovalTest, AFailureTakesWhatAnEarlierRunLeft) {
  testing::TempDirectory directory;
  DirectoryImage before = reversedDatabase();
  before.erase("INDEX.CED");
  testing::writeDirectory(directory.path(), before);
  std::filesystem::create_directory(directory.path() / "INDEX.CED");
  const std::vector<std::string> left = {"REVIEW.TMP",  "INDEX.TMP",   "TITLE.TMP",  "CE-SORT.LST",
                                         "CE-SORT.BK1", "CE-SORT.BK3", "CE-SORT.LKN"};
  for (const std::string& name : left) directory.write(name, "left by an earlier run");
  std::filesystem::create_directory(directory.path() / "CE-SORT.BK2");
  std::filesystem::create_symlink("NOTES.TXT", directory.path() / "CE-SORT.BK4");

  const testing::ProgramResult result =
      testing::runProgram(CE_SORT_BINARY, {}, directory.path(), runEnvironment());
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(directory.read("CE-SORT.ERR"), logRecord(2, 851));
  for (const std::string& name : left) {
    EXPECT_FALSE(std::filesystem::exists(directory.path() / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(directory.path() / "INDEX.CED"));
  EXPECT_TRUE(std::filesystem::is_directory(directory.path() / "CE-SORT.BK2"));
  EXPECT_TRUE(std::filesystem::is_symlink(directory.path() / "CE-SORT.BK4"));
  DirectoryImage expected = before;
  expected["CE-SORT.ERR"] = logRecord(2, 851);
  expected["CE-SORT.BK4"] = before.at("NOTES.TXT");  // read through the link
  EXPECT_EQ(testing::describeDifference(expected, testing::readDirectory(directory.path())), "");
}

}  // namespace
}  // namespace cesort::e2e
