#include "support/database_oracle.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

namespace cesort::testing {
namespace {

constexpr const char* ReviewFile = "REVIEW.CED";
constexpr const char* IndexFile = "INDEX.CED";
constexpr const char* TitleFile = "TITLE.CED";
constexpr const char* LatestFile = "LATEST.CED";
constexpr const char* ErrorLogFile = "CE-SORT.ERR";
constexpr std::string_view WorkFiles[] = {"REVIEW.TMP", "INDEX.TMP", "TITLE.TMP"};
constexpr std::string_view LockFile = "CE-SORT.LCK";

constexpr std::size_t LargestSortableCount = 5000;
// Slots past the tenth keep their bytes, however long LATEST.CED is.
constexpr int RenumberedSlots = 10;

// The review count: the review file's length in records, rounded to the
// nearest whole number (1199 is odd, so there is never a tie).
std::size_t reviewCount(std::size_t length) { return (length + ReviewBytes / 2) / ReviewBytes; }

// Compares bytes as unsigned, so 0x80 and above sort after the ASCII letters whatever the sign of
// char. Both strings must hold at least 60 bytes.
bool titleLess(const std::string& left, const std::string& right) {
  for (std::size_t i = 0; i < TitleBytes; ++i) {
    const auto l = static_cast<unsigned char>(left[i]);
    const auto r = static_cast<unsigned char>(right[i]);
    if (l != r) return l < r;
  }
  return false;
}

// Only spaces count. A title read from beyond the end of TITLE.CED is all zero bytes, so it is not
// blank and its review is kept.
bool isBlank(const std::string& title) {
  return std::all_of(title.begin(), title.end(), [](char byte) { return byte == ' '; });
}

// Leading spaces skipped, then the digits up to the first other byte.
long long entryNumberValue(std::string_view field) {
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  // A field without a digit after its spaces gives 0. Record numbers start at 1, so such a slot
  // finds nothing in the map of new fields.
  long long value = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '9'; ++at) {
    value = value * 10 + (field[at] - '0');
  }
  return value;
}

std::string fileOr(const DirectoryImage& image, const char* name) {
  const auto found = image.find(name);
  return found == image.end() ? std::string() : found->second;
}

// Rounding puts the border at 5,995,600 bytes: one byte less still counts as 5000 reviews.
bool isRefused(const DirectoryImage& before) {
  const auto found = before.find(ReviewFile);
  return found != before.end() && reviewCount(found->second.size()) > LargestSortableCount;
}

// The latest list after a rewrite: each whole slot among 1 to 10 whose entry
// number is an old record number gets that review's new entry number field.
void renumberLatest(std::string& latest, const std::map<long long, std::string>& newFields) {
  for (int slot = 1; slot <= RenumberedSlots; ++slot) {
    // Slot 2 starts at byte 77 and its number field at byte 149.
    const std::size_t start = static_cast<std::size_t>(slot - 1) * SlotBytes;
    if (start + SlotBytes > latest.size()) break;  // never written: the list never grows
    const std::size_t numberAt = start + SlotTextBytes;
    const auto found = newFields.find(entryNumberValue(latest.substr(numberAt, EntryNumberBytes)));
    if (found != newFields.end()) latest.replace(numberAt, EntryNumberBytes, found->second);
  }
}

}  // namespace

DirectoryImage expectedAfterRun(const DirectoryImage& before) {
  DirectoryImage after = before;
  // The lock file is left out: a run keeps the one it finds or makes beside
  // a database, which describeDifference passes over where it is empty, and
  // the tests of the lock say where it must and must not be.
  after.erase(std::string(LockFile));
  const auto reviewFile = before.find(ReviewFile);
  // A missing review file is made by the open and removed again, as is an
  // empty one; one of 1 to 599 bytes counts no review and stays.
  if (reviewFile == before.end()) return after;
  if (reviewFile->second.empty()) {
    after.erase(ReviewFile);
    return after;
  }
  const std::size_t count = reviewCount(reviewFile->second.size());
  if (count == 0) return after;

  // try_emplace adds an empty file only where the name is absent. It comes before the refusal, so
  // a refused run leaves both files too.
  after.try_emplace(IndexFile);
  after.try_emplace(TitleFile);
  if (count > LargestSortableCount) {
    std::string& log = after[ErrorLogFile];
    // Drops a partial last record: a log of 60 bytes is cut to 50, then grows to 75.
    log.resize(log.size() / LogRecordBytes * LogRecordBytes);
    log += overCapacityLogRecord();
    return after;
  }

  // Records are read from the directory before the run, since the same names in after are
  // overwritten below.
  const std::string& reviews = reviewFile->second;
  const std::string indexes = fileOr(before, IndexFile);
  const std::string titlesFile = fileOr(before, TitleFile);
  std::vector<std::string> titles;
  for (std::size_t n = 1; n <= count; ++n) {
    titles.push_back(recordAt(titlesFile, TitleBytes, static_cast<int>(n)));
  }
  const bool inOrder = std::is_sorted(titles.begin(), titles.end(), titleLess);
  const bool anyBlank = std::any_of(titles.begin(), titles.end(), isBlank);
  // One blank title forces the rewrite even when the order is right, because its review has to go.
  // This return also leaves work files in the image; they are erased only after a rewrite.
  if (inOrder && !anyBlank) return after;

  // Old record numbers in title order; equal titles keep their old order.
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(), [&](int left, int right) {
    return titleLess(titles[static_cast<std::size_t>(left - 1)],
                     titles[static_cast<std::size_t>(right - 1)]);
  });

  std::string newReviews;
  std::string newIndexes;
  std::string newTitles;
  std::map<long long, std::string> newFields;  // old record number -> entry number field
  int kept = 0;
  // For the titles B, blank, A the order is 2, 3, 1: record 2 is dropped, record 3 becomes 1 and
  // record 1 becomes 2.
  for (int old : order) {
    const std::string& oldTitle = titles[static_cast<std::size_t>(old - 1)];
    if (isBlank(oldTitle)) {
      newFields[old] = std::string(EntryNumberBytes, ' ');
      continue;
    }
    ++kept;
    newReviews += recordAt(reviews, ReviewBytes, old);
    newIndexes += recordAt(indexes, IndexBytes, old);
    newTitles += oldTitle;
    newFields[old] = entryNumber(kept);
  }
  // The new files hold exactly the kept records, so surplus index and title records vanish. When
  // every title is blank, all three files become empty.
  after[ReviewFile] = newReviews;
  after[IndexFile] = newIndexes;
  after[TitleFile] = newTitles;
  for (std::string_view work : WorkFiles) after.erase(std::string(work));
  // The subscript adds an empty LATEST.CED when there was none.
  renumberLatest(after[LatestFile], newFields);
  return after;
}

int expectedExitStatus(const DirectoryImage& before) { return isRefused(before) ? 1 : 0; }

DirectoryImage readDirectory(const std::filesystem::path& directory) {
  DirectoryImage image;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + entry.path().string());
    image[entry.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return image;
}

void writeDirectory(const std::filesystem::path& directory, const DirectoryImage& image) {
  for (const auto& [name, bytes] : image) {
    const std::filesystem::path file = directory / name;
    {
      // The inner block ends the stream, which closes the file before its mode is set.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    // The mode is set outright because the umask shapes that of a new file, and an existing file
    // keeps its old one.
    std::filesystem::permissions(file, std::filesystem::perms(0644),
                                 std::filesystem::perm_options::replace);
  }
}

void resetDirectory(const std::filesystem::path& directory, const DirectoryImage& image) {
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    // Takes directories with their contents; of a symbolic link only the link goes, not its
    // target.
    std::filesystem::remove_all(entry.path());
  }
  writeDirectory(directory, image);
}

std::string describeDifference(const DirectoryImage& expected, const DirectoryImage& actual) {
  std::set<std::string> names;
  for (const auto& entry : expected) names.insert(entry.first);
  for (const auto& entry : actual) names.insert(entry.first);
  std::ostringstream out;
  for (const std::string& name : names) {
    const auto wanted = expected.find(name);
    const auto got = actual.find(name);
    if (got == actual.end()) {
      out << name << ": missing (expected " << wanted->second.size() << " bytes)\n";
    } else if (wanted == expected.end()) {
      if (name == "CE-SORT.LCK" && got->second.empty()) continue;
      out << name << ": not expected (" << got->second.size() << " bytes)\n";
    } else if (wanted->second != got->second) {
      const auto [at, ignored] = std::mismatch(wanted->second.begin(), wanted->second.end(),
                                               got->second.begin(), got->second.end());
      out << name << ": expected " << wanted->second.size() << " bytes, got " << got->second.size()
          << ", first difference at offset " << (at - wanted->second.begin()) << '\n';
    }
  }
  return out.str();
}

}  // namespace cesort::testing
