// The copy in title order called directly: the three work files hold the
// kept reviews' records in title order byte for byte, as the model of a run
// has them, and the digest of each is that of the bytes written.
#include "rewrite/sorted_rewrite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/step_number.h"
#include "commit/checksum.h"
#include "database/database_files.h"
#include "ordering/title_ordering.h"
#include "records/directory.h"
#include "records/open_files.h"
#include "support/database_builders.h"
#include "support/database_oracle.h"
#include "support/memory_file_system.h"
#include "support/named_case.h"

namespace cesort::rewrite {
namespace {

using testing::DirectoryImage;

const char* const DatabaseNames[] = {"REVIEW.CED", "INDEX.CED", "TITLE.CED"};
const char* const WorkNames[] = {"REVIEW.TMP", "INDEX.TMP", "TITLE.TMP"};

// `count` titles in an order of the seed's, one in `blankEvery` blank.
std::vector<std::string> shuffledTitles(int count, std::uint64_t seed, int blankEvery) {
  std::vector<std::string> titles(static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    titles[static_cast<std::size_t>(n)] = n % blankEvery == 0 ? "" : "Title " + std::to_string(n);
  }
  std::mt19937_64 random(seed);
  std::shuffle(titles.begin(), titles.end(), random);
  return titles;
}

struct CopyCase : testing::NamedCase {
  DirectoryImage before;

  friend void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }
};

class SortedRewriteTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(SortedRewriteTest, WritesTheKeptReviewsInTitleOrder) {
  const DirectoryImage& before = GetParam().before;
  const DirectoryImage expected = testing::expectedAfterRun(before);
  testing::MemoryFileSystem fs;
  fs.setFiles(before);
  records::OpenFiles openFiles{fs};
  records::Directory directory{fs, openFiles};
  base::CurrentStep step;
  const database::DatabaseFiles database = database::openDatabaseFiles(directory, step);
  ordering::TitleOrdering ordering;
  ordering.loadTitles(*database.title, database.count);
  ordering.sortTitles();
  ASSERT_TRUE(ordering.rewriteNeeded()) << "a case the copy is made for";

  // The run enters the copy's step; the copy goes back to it after the
  // moves of the titles and the index records.
  step.enter(base::StepNumber::CopyInTitleOrder);
  const SortedCopy copy = copyInTitleOrder(ordering, database, directory, step);

  EXPECT_EQ(step.get(), base::StepNumber::CopyInTitleOrder);
  const std::array<const CopiedFile*, 3> copied = {&copy.review, &copy.index, &copy.title};
  for (std::size_t file = 0; file < 3; ++file) {
    SCOPED_TRACE(WorkNames[file]);
    ASSERT_NE(copied[file]->file, nullptr);
    EXPECT_EQ(copied[file]->file->name(), WorkNames[file]);
    const std::string written = fs.file(WorkNames[file]).value_or("");
    EXPECT_EQ(written, expected.at(DatabaseNames[file]))
        << testing::describeDifference({{DatabaseNames[file], expected.at(DatabaseNames[file])}},
                                       {{DatabaseNames[file], written}});
    EXPECT_EQ(copied[file]->digest,
              (commit::FileDigest{written.size(), commit::checksumOf(written)}));
    EXPECT_EQ(fs.file(DatabaseNames[file]), before.count(DatabaseNames[file]) != 0
                                                ? before.at(DatabaseNames[file])
                                                : std::string())
        << "the database file is only read";
  }
  EXPECT_EQ(openFiles.count(), 6U) << "the database and work files are left open";
}

DirectoryImage withFile(DirectoryImage image, const std::string& name, std::string bytes) {
  image[name] = std::move(bytes);
  return image;
}

DirectoryImage cutTo(DirectoryImage image, const std::string& name, std::size_t length) {
  image[name].resize(length);
  return image;
}

std::vector<CopyCase> copyCases() {
  const DirectoryImage fiveReviews = testing::database({"D", "", "B", "A", "C"});
  return {
      {"ReversedWithABlank", fiveReviews},
      {"EqualTitlesKeepTheirOrder", testing::database({"B", "A", "B", "", "A", "A"})},
      {"OneKeptReview", testing::database({"", "Z", ""})},
      {"EveryTitleBlank", testing::database({"", "", ""})},
      // The last review is 600 bytes: the rest of it reads as zero bytes.
      {"AReviewFileCutInItsLastReview",
       cutTo(fiveReviews, "REVIEW.CED", 4 * testing::ReviewBytes + 600)},
      {"AnIndexFileShorterThanTheReviews", cutTo(fiveReviews, "INDEX.CED", 2 * 12 + 5)},
      {"NoIndexFile", testing::without(fiveReviews, "INDEX.CED")},
      // Titles past the end of the file read as zero bytes and sort first.
      {"ATitleFileShorterThanTheReviews", cutTo(fiveReviews, "TITLE.CED", 3 * 60 + 20)},
      {"StaleWorkFilesLongerThanTheNewOnes",
       withFile(withFile(withFile(fiveReviews, "REVIEW.TMP", std::string(20000, 'r')), "INDEX.TMP",
                         std::string(500, 'i')),
                "TITLE.TMP", std::string(900, 't'))},
      // Large windows in several sweeps, the checksums taken across them.
      {"ThreeThousandReviewsShuffled", testing::database(shuffledTitles(3000, 7, 11))},
      {"FiveThousandReviewsReversed",
       [] {
         std::vector<std::string> titles(5000);
         for (int n = 0; n < 5000; ++n)
           titles[static_cast<std::size_t>(n)] = std::to_string(9999 - n);
         return testing::database(titles);
       }()},
  };
}

INSTANTIATE_TEST_SUITE_P(Databases, SortedRewriteTest, ::testing::ValuesIn(copyCases()),
                         testing::caseName<CopyCase>);

}  // namespace
}  // namespace cesort::rewrite
