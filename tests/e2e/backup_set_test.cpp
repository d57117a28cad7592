// The backup set of a -b run on real files, where a .BAK name cannot be
// renamed over: immutable or append-only (chattr +i, +a), another user's in a
// sticky directory, or a rename that fails after the commit point (strace's
// fault injection).
// The sort is never held back: the run completes, the database sorted and
// the commit finished, and what stands under the .BAK names is one whole set
// (the older one) or none; the run says why with -v, and every later run,
// with -b or without, completes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/database_oracle.h"
#include "support/kept_attributes.h"
#include "support/named_case.h"
#include "support/process_probe.h"
#include "support/run_program.h"
#include "support/run_user.h"
#include "support/temp_directory.h"

namespace cesort::e2e {
namespace {

namespace fs = std::filesystem;
using testing::DirectoryImage;

const std::vector<std::string> BackupNames = {"REVIEW.BAK", "INDEX.BAK", "TITLE.BAK", "LATEST.BAK"};

DirectoryImage unsorted() {
  DirectoryImage image = testing::database({"Mango", "Kiwi", "", "Apple"});
  std::string latest;
  for (int n : {3, 1, 4}) latest += testing::slot("entry", testing::entryNumber(n));
  image["LATEST.CED"] = latest;
  return image;
}

DirectoryImage olderSet() {
  DirectoryImage older;
  for (const std::string& name : BackupNames) older[name] = "older " + name;
  return older;
}

// The last line a program wrote on a stream (after the banner); empty when
// none.
std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

const std::string SortedLine =
    "sorted 3 reviews, 1 with a blank title dropped; latest list: 2 slots re-pointed, 1 cleared";

// The directory of a case: root/db, the user's, and root/bin with a copy of
// ce-sort the user may run.
struct Scene {
  const testing::RunUser& user;
  fs::path db;
  fs::path bin;

  // ce-sort as the user with the arguments, under strace with straceOptions
  // where there are any.
  testing::ProgramResult run(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& straceOptions = {}) const {
    std::vector<std::string> command = user.command((bin / "ce-sort").string(), arguments);
    if (!straceOptions.empty()) {
      std::vector<std::string> traced = {testing::StracePath, "-f", "-qq", "-o", "/dev/null"};
      traced.insert(traced.end(), straceOptions.begin(), straceOptions.end());
      traced.emplace_back("--");
      traced.insert(traced.end(), command.begin(), command.end());
      command = traced;
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    return testing::runProgram(
        command.front(), {command.begin() + 1, command.end()}, db,
        {std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":detect_leaks=0"});
  }

  void write(const DirectoryImage& files) const {
    testing::writeDirectory(db, files);
    for (const auto& [name, bytes] : files) testing::giveTo(db / name, user);
  }

  // Makes the file immutable (chattr +i), or append-only (+a).
  void keepAsItIs(const std::string& name,
                  testing::KeptAttribute attribute = testing::KeptAttribute::Immutable) const {
    if (testing::setKeptAttribute(db / name, attribute, true) != 0) {
      throw std::runtime_error("cannot keep " + name + " as it is");
    }
  }
};

struct BackupCase : testing::NamedCase {
  // Makes the directory as it stands before the run.
  std::function<void(const Scene&)> make;
  // The run's options, its strace options (a fault injected) and its line.
  std::vector<std::string> options;
  std::vector<std::string> straceOptions;
  std::string line;
  // Whether the older set still stands whole afterwards; else no .BAK name.
  bool olderSetStands = true;
  bool needsKeptAttributes = false;
  bool needsUnprivileged = false;
  bool needsStrace = false;
};

std::vector<BackupCase> backupCases() {
  const auto renameFails = [](int nth) {
    return std::vector<std::string>{"-e", "trace=renameat", "-e",
                                    "inject=renameat:error=EIO:when=" + std::to_string(nth)};
  };
  return {
      {"AnImmutableReviewBak",
       [](const Scene& scene) { scene.keepAsItIs("REVIEW.BAK"); },
       {"-b"},
       {},
       SortedLine + "; backups not kept: REVIEW.BAK cannot be replaced",
       true,
       true},
      {"AnAppendOnlyIndexBak",
       [](const Scene& scene) {
         scene.keepAsItIs("INDEX.BAK", testing::KeptAttribute::AppendOnly);
       },
       {"-b"},
       {},
       SortedLine + "; backups not kept: INDEX.BAK cannot be replaced",
       true,
       true},
      {"AnotherUsersReviewBakInAStickyDirectory",
       [](const Scene& scene) {
         if (::chown((scene.db / "REVIEW.BAK").c_str(), 0, 0) != 0 ||
             ::chown(scene.db.c_str(), 0, 0) != 0) {
           throw std::runtime_error("cannot give REVIEW.BAK and the directory to root");
         }
         fs::permissions(scene.db, fs::perms(01777));
       },
       {"-b"},
       {},
       SortedLine + "; backups not kept: REVIEW.BAK cannot be replaced",
       true,
       false,
       true},
      {"ACommitKilledAtItsFirstBackupThenAnImmutableReviewBak",
       [](const Scene& scene) {
         scene.run({"-b"}, {"-e", "trace=renameat", "-e", "inject=renameat:signal=SIGKILL:when=5"});
         if (!fs::exists(scene.db / "CE-SORT.CMT")) throw std::runtime_error("no commit left");
         scene.keepAsItIs("REVIEW.BAK");
       },
       {},
       {},
       "finished an interrupted replacement without its backups: REVIEW.BAK cannot be replaced",
       true,
       true,
       false,
       true},
      {"TheFirstBackupsRenameFailsAfterTheCommitPoint",
       [](const Scene&) {},
       {"-b"},
       renameFails(5),
       SortedLine + "; backups not kept: REVIEW.BAK could not be replaced",
       true,
       false,
       false,
       true},
      {"TheSecondBackupsRenameFailsAfterTheCommitPoint",
       [](const Scene&) {},
       {"-b"},
       renameFails(6),
       SortedLine + "; backups not kept: INDEX.BAK could not be replaced",
       false,
       false,
       false,
       true},
      {"TheLastBackupsRenameFailsAfterTheCommitPoint",
       [](const Scene&) {},
       {"-b"},
       renameFails(8),
       SortedLine + "; backups not kept: LATEST.BAK could not be replaced",
       false,
       false,
       false,
       true},
  };
}

class BackupSetTest : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupSetTest, ABackupNameThatCannotBeRenamedOverHoldsNothingBack) {
  const BackupCase& c = GetParam();
  const testing::RunUser user;
  if (user.switched && ::access(testing::SetprivPath, X_OK) != 0) {
    GTEST_SKIP() << "setpriv is not installed";
  }
  if (c.needsUnprivileged && user.uid == 0) GTEST_SKIP() << "root, and no user nobody to run as";
  if (c.needsStrace) {
    if (const auto why = testing::straceUnavailable()) GTEST_SKIP() << *why;
  }
  const testing::TempDirectory root;
  // Immutable files are made removable again once the case is done.
  struct Unlocked {
    const fs::path& root;
    ~Unlocked() { testing::clearKeptAttributesUnder(root); }
  } unlocked{root.path()};
  if (c.needsKeptAttributes) {
    if (const auto why = testing::keptAttributesUnavailable(root.path())) GTEST_SKIP() << *why;
  }
  fs::permissions(root.path(), fs::perms(0711));
  const Scene scene{user, root.path() / "db", root.path() / "bin"};
  fs::create_directory(scene.bin);
  fs::permissions(scene.bin, fs::perms(0755));
  fs::copy_file(CE_SORT_BINARY, scene.bin / "ce-sort");
  fs::permissions(scene.bin / "ce-sort", fs::perms(0755));
  fs::create_directory(scene.db);
  testing::giveTo(scene.db, user);
  const DirectoryImage database = unsorted();
  scene.write(database);
  scene.write(olderSet());
  c.make(scene);

  std::vector<std::string> arguments = {"-v"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const testing::ProgramResult ran = scene.run(arguments, c.straceOptions);
  EXPECT_EQ(ran.exitStatus, 0) << ran.err;
  EXPECT_EQ(lastLine(ran.out), c.line);
  EXPECT_EQ(ran.err, "");

  const DirectoryImage after = testing::readDirectory(scene.db);
  const DirectoryImage sorted = testing::expectedAfterRun(database);
  for (const char* name : {"REVIEW.CED", "INDEX.CED", "TITLE.CED", "LATEST.CED"}) {
    EXPECT_EQ(after.count(name) ? after.at(name) : "(missing)", sorted.at(name)) << name;
  }
  const DirectoryImage older = olderSet();
  for (const std::string& name : BackupNames) {
    if (c.olderSetStands) {
      EXPECT_EQ(after.count(name) ? after.at(name) : "(missing)", older.at(name)) << name;
    } else {
      EXPECT_FALSE(fs::exists(scene.db / name)) << name;
    }
  }
  for (const char* name :
       {"CE-SORT.CMT", "CE-SORT.BK1", "CE-SORT.BK2", "CE-SORT.BK3", "CE-SORT.BK4", "CE-SORT.ERR"}) {
    EXPECT_FALSE(fs::exists(scene.db / name)) << name;
  }

  // No later run fails for the backups.
  for (const std::vector<std::string>& later :
       {std::vector<std::string>{"-v"}, std::vector<std::string>{"-v", "-b"}}) {
    const testing::ProgramResult next = scene.run(later);
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(lastLine(next.out), "already in order: nothing written");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupSetTest, ::testing::ValuesIn(backupCases()),
                         testing::caseName<BackupCase>);

}  // namespace
}  // namespace cesort::e2e
