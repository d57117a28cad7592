/*
 * Builds a made-up review database in memory from a seed and a few counts, then writes it out as
 * files. One list of titles is drawn first and some of them are blanked; the review, index and
 * title records are then all built from that list, so record n carries the same title in each
 * file. The latest slots come last and point at reviews by number. A single Draw serves all these
 * steps in a fixed order, which makes equal options give equal bytes; an added, dropped or moved
 * draw changes everything drawn after it. The disk is touched only once the whole sample exists.
 */
#include "sample/sample_database.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/title_rules.h"
#include "common/field_layouts.h"
#include "common/plain_files.h"
#include "records/number_text.h"

namespace cesort::tools {
namespace {

// Meant for values that are not negative; a negative one would turn into a huge size.
constexpr std::size_t toSize(int length) { return static_cast<std::size_t>(length); }

// Uniform draws from a 64-bit Mersenne Twister. The engine's output is fixed
// by the standard; the library's distributions are not, so the bounding is
// done here.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}

  // A number in [0, bound), bound > 0, without modulo bias.
  std::size_t below(std::size_t bound) {
    const std::uint64_t range = bound;
    // The largest multiple of range that fits; values from there up are drawn again, so every
    // remainder is equally likely. For range 10 the maximum 18446744073709551615 leaves 5, so the
    // limit ends in 610 and the six values ending in 610 to 615 are rejected.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % range;
    std::uint64_t value = engine_();
    while (value >= limit) value = engine_();
    // A bound of 1 gives 0 but still uses up a number of the engine, so skipping such a call would
    // shift the later draws.
    return static_cast<std::size_t>(value % range);
  }

  template <typename T>
  void shuffle(std::vector<T>& items) {
    // A Fisher-Yates shuffle from the back: below(i) may pick i - 1 itself, which leaves the item
    // where it is and is needed for all orders to be equally likely. With no item or one, nothing
    // is drawn.
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[below(i)]);
  }

 private:
  std::mt19937_64 engine_;
};

// First words: "\xC3\x9C" is U+00DC and "\xC3\x89" U+00C9 in UTF-8; both sort
// after every ASCII title as unsigned bytes and before them as signed ones.
constexpr std::array<std::string_view, 32> FirstWords = {"Amber",
                                                         "Bitter",
                                                         "Broken",
                                                         "Crimson",
                                                         "Distant",
                                                         "Electric",
                                                         "Fading",
                                                         "Forgotten",
                                                         "Golden",
                                                         "Hidden",
                                                         "Hollow",
                                                         "Iron",
                                                         "Last",
                                                         "Lonely",
                                                         "Midnight",
                                                         "Northern",
                                                         "Open",
                                                         "Painted",
                                                         "Quiet",
                                                         "Restless",
                                                         "Scarlet",
                                                         "Silent",
                                                         "Silver",
                                                         "Stolen",
                                                         "Tender",
                                                         "Twisted",
                                                         "Velvet",
                                                         "Wandering",
                                                         "Wild",
                                                         "Winter",
                                                         "\xC3\x9C"
                                                         "ber",
                                                         "\xC3\x89"
                                                         "clat"};

// Words are picked by index, so adding, removing or moving one in these lists changes the titles
// that a given seed produces.
constexpr std::array<std::string_view, 32> SecondWords = {
    "Anchor", "Bridge",   "Canyon",  "Circus",  "Compass", "Dancer",  "Echo",    "Engine",
    "Falcon", "Garden",   "Harbour", "Horizon", "Island",  "Journey", "Kingdom", "Lantern",
    "Letter", "Machine",  "Meadow",  "Mirror",  "Orchard", "Pilgrim", "River",   "Shadow",
    "Signal", "Stranger", "Summer",  "Tower",   "Voyage",  "Window",  "Witness", "Zephyr"};

constexpr std::array<std::string_view, 24> Endings = {"",
                                                      "",
                                                      "",
                                                      "",
                                                      " of the North",
                                                      " of Glass",
                                                      " at Dawn",
                                                      " in Autumn",
                                                      " of the Deep",
                                                      " Returns",
                                                      ": A Memoir",
                                                      " and the Sea",
                                                      " of Ashes",
                                                      " Beyond",
                                                      " in the Rain",
                                                      " of Tomorrow",
                                                      ", Part Two",
                                                      " at Midnight",
                                                      " of Stone",
                                                      " Unbound",
                                                      " in Exile",
                                                      " of the Valley",
                                                      " by Moonlight",
                                                      " Remembered"};

// A record of the layout, all spaces, for its fields to be set in.
std::string blankRecord(const records::FieldLayout& layout) {
  return std::string(layout.totalWidth(), ' ');
}

// The last `width` digits of the number, with zeros in front.
std::string zeroPadded(int number, int width) {
  // With width 3, 7 becomes "007" and 12345 becomes "345".
  std::string digits = std::to_string(number);
  if (digits.size() < toSize(width)) digits.insert(0, toSize(width) - digits.size(), '0');
  return digits.substr(digits.size() - toSize(width));
}

// The three draws are separate statements so that their order is fixed; as operands of one
// expression they could be evaluated in a different order by another compiler.
std::string drawnTitleText(Draw& draw) {
  std::string text(FirstWords[draw.below(FirstWords.size())]);
  text += ' ';
  text += SecondWords[draw.below(SecondWords.size())];
  text += Endings[draw.below(Endings.size())];
  return text;
}

// Distinct titles: a text drawn again gets " 2", " 3", ... after it.
std::vector<std::string> distinctTitles(Draw& draw, int count) {
  std::map<std::string, int> drawn;
  std::vector<std::string> titles;
  titles.reserve(toSize(count));
  while (titles.size() < toSize(count)) {
    const std::string text = drawnTitleText(draw);
    // The map starts a new text at 0 and the old count is returned, so the first use stays plain,
    // the second sees 1 and gets " 2", and the third gets " 3".
    const int seen = drawn[text]++;
    std::string title = blankRecord(titleLayout());
    titleLayout().setLeft(title, base::TitleField,
                          seen == 0 ? text : text + ' ' + std::to_string(seen + 1));
    titles.push_back(std::move(title));
  }
  return titles;
}

// Sorted, Reversed and Random start from the same drawn titles for the same seed and count and
// differ only in arrangement; Random keeps the order of drawing.
std::vector<std::string> makeTitles(Draw& draw, TitleOrder order, int count) {
  if (order == TitleOrder::Equal) {
    // A pool of at most four titles is drawn from with repetition, so most titles are equal once
    // the count is well above four. With count 0 the pool is empty, but the loop does not run
    // either, so below is not called with 0.
    const std::vector<std::string> pool = distinctTitles(draw, std::min(count, 4));
    std::vector<std::string> titles;
    titles.reserve(toSize(count));
    for (int i = 0; i < count; ++i) titles.push_back(pool[draw.below(pool.size())]);
    return titles;
  }
  std::vector<std::string> titles = distinctTitles(draw, count);
  if (order == TitleOrder::Sorted) {
    // Uses the title comparison from base rather than that of std::string, whose order may differ;
    // Reversed swaps the arguments of the same comparison.
    std::sort(titles.begin(), titles.end(), [](const std::string& left, const std::string& right) {
      return base::titleBefore(left, right);
    });
  }
  if (order == TitleOrder::Reversed) {
    std::sort(titles.begin(), titles.end(), [](const std::string& left, const std::string& right) {
      return base::titleBefore(right, left);
    });
  }
  return titles;
}

// Both ends are allowed. The exception type matters: parseCommand catches std::invalid_argument
// and turns it into a usage error.
void requireRange(const char* what, long long value, long long low, long long high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(what) + " must be from " + std::to_string(low) +
                                " to " + std::to_string(high) + ", not " + std::to_string(value));
  }
}

// "cannot write 'db/REVIEW.CED': Permission denied": what could not be done
// to which file and why, as GNU programs say it.
std::string failure(const std::string& what, const std::filesystem::path& path, int error) {
  return what + " '" + path.string() + "': " + std::generic_category().message(error);
}

// The directory and every missing one above it, as mkdir -p makes them.
void makeDirectories(const std::filesystem::path& dir) {
  // An empty path has no parts, so the loop below would do nothing and report success. ENOENT is
  // what mkdir gives for an empty name.
  if (dir.empty()) throw std::runtime_error(failure("cannot create directory", dir, ENOENT));
  std::filesystem::path prefix;
  for (const std::filesystem::path& part : dir) {
    prefix /= part;
    // These parts name nothing to create: the root, the dot names, and the empty part that a
    // trailing slash leaves. They are still joined to the prefix, so the later parts resolve
    // correctly.
    if (part.empty() || part == prefix.root_path() || part == "." || part == "..") continue;
    if (makeDirectory(prefix.string().c_str()) == 0) continue;
    // Saved at once, because the stat below may overwrite errno.
    const int error = errno;
    struct stat status {};
    // A directory already there is what was wanted. stat follows links, so a link to a directory
    // is accepted as well.
    if (error == EEXIST && ::stat(prefix.string().c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
      continue;
    }
    // EEXIST at this point means that something other than a usable directory has the name, so it
    // is reported as not being a directory.
    throw std::runtime_error(
        failure("cannot create directory", prefix, error == EEXIST ? ENOTDIR : error));
  }
}

// Throws unless all the bytes were taken and the file closed without error. Empty bytes skip the
// loop but still open the file, so a sample without reviews gets an empty REVIEW.CED.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  const int file = ::open(path.string().c_str(), WriteFlags, 0666);
  if (file < 0) throw std::runtime_error(failure("cannot write", path, errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // One call may take only part of the bytes, so each round goes on from the count written so
    // far. An interrupted call is simply repeated.
    const ssize_t done = writeSome(file, bytes.data() + written, bytes.size() - written);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      // Kept before close, which may change errno and so hide the real reason.
      const int error = errno;
      ::close(file);
      throw std::runtime_error(failure("cannot write", path, error));
    }
    written += static_cast<std::size_t>(done);
  }
  // Some file systems report a failed write only on closing, so an error here counts as a failed
  // write too.
  if (::close(file) != 0) throw std::runtime_error(failure("cannot write", path, errno));
}

// A file that is already missing is no error, since the aim is only that it is gone afterwards.
void removeFile(const std::filesystem::path& path) {
  if (::unlink(path.string().c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error(failure("cannot remove", path, errno));
  }
}

}  // namespace

std::string_view titleOrderName(TitleOrder order) {
  switch (order) {
    case TitleOrder::Sorted:
      return "sorted";
    case TitleOrder::Reversed:
      return "reversed";
    case TitleOrder::Random:
      return "random";
    case TitleOrder::Equal:
      return "equal";
  }
  // Reached only by a value outside the enumeration, such as one made by a cast.
  return "?";
}

// Compares with the names titleOrderName gives, so reading and printing cannot disagree. The match
// is exact, including case. A new order has to be added to this list as well as to the switch.
std::optional<TitleOrder> parseTitleOrder(std::string_view name) {
  for (TitleOrder order :
       {TitleOrder::Sorted, TitleOrder::Reversed, TitleOrder::Random, TitleOrder::Equal}) {
    if (name == titleOrderName(order)) return order;
  }
  return std::nullopt;
}

// Cuts only spaces at the end; a title of nothing but spaces gives an empty view. The result
// points into the argument's characters and must not outlive them.
std::string_view trimmedTitle(std::string_view title) {
  const std::size_t end = title.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : title.substr(0, end + 1);
}

std::string sampleReviewRecord(int recordNumber, std::string_view title) {
  const std::string name = "Review " + std::to_string(recordNumber);
  const std::string_view shown =
      base::isBlankTitle(title) ? std::string_view("(blank title)") : trimmedTitle(title);
  const std::string lastDigits = zeroPadded(recordNumber % 1000, 3);
  const records::FieldLayout& layout = reviewLayout();

  std::string record = blankRecord(layout);
  layout.setLeft(record, 1, title);
  layout.setLeft(record, 2, "RV");
  // Spreads the last three digits over three fields, one digit each: record 1234 gives "2", "3"
  // and "4" in fields 3, 4 and 5.
  for (int field = 3; field <= 5; ++field) {
    layout.setLeft(record, field, lastDigits.substr(toSize(field - 3), 1));
  }
  layout.setLeft(record, 6, name);
  // Fields are numbered from 1 but the width array from 0, so index 6 is the width of field 7.
  layout.setLeft(record, 7, zeroPadded(recordNumber, base::ReviewFieldWidths[6]));
  // The body parts lie directly after field 7, so part 1 goes into field 8.
  for (int part = 1; part <= base::BodyFieldCount; ++part) {
    layout.setLeft(record, part + 7,
                   name + ", part " + std::to_string(part) + " of " +
                       std::to_string(base::BodyFieldCount) + ": " + std::string(shown));
  }
  return record;
}

std::string sampleIndexRecord(int recordNumber, std::string_view title) {
  const records::FieldLayout& layout = indexLayout();
  std::string record = blankRecord(layout);
  layout.setLeft(record, 1, "IX");
  layout.setLeft(record, 2, title);
  layout.setLeft(record, 3, zeroPadded(recordNumber, base::IndexFieldWidths[2]));
  return record;
}

// The title is trimmed because the stored one is padded with spaces to the full record width.
// entryNumber is the number of the review shown, which need not be related to slotNumber.
std::string sampleSlotRecord(int slotNumber, int entryNumber, std::string_view title) {
  const records::FieldLayout& layout = slotLayout();
  std::string record = blankRecord(layout);
  layout.setLeft(record, base::SlotEntryTextField,
                 "Latest " + std::to_string(slotNumber) + ": " + std::string(trimmedTitle(title)));
  layout.setRight(record, base::SlotEntryNumberField, records::formatNumber(entryNumber));
  return record;
}

// Leaves the entry number field as the spaces blankRecord put there.
std::string sampleClearedSlotRecord(int slotNumber) {
  const records::FieldLayout& layout = slotLayout();
  std::string record = blankRecord(layout);
  layout.setLeft(record, base::SlotEntryTextField, "Latest " + std::to_string(slotNumber) + ":");
  return record;
}

// Throws std::invalid_argument at the first value out of range. The index and title counts are
// checked only when given, as they otherwise follow the review count, which has been checked.
void validateSampleOptions(const SampleOptions& options) {
  requireRange("the review count", options.reviewCount, 0, MaxSampleRecords);
  requireRange("the blank share", options.blankPercent, 0, 100);
  if (options.indexRecordCount) {
    requireRange("the index record count", *options.indexRecordCount, 0, MaxSampleRecords);
  }
  if (options.titleRecordCount) {
    requireRange("the title record count", *options.titleRecordCount, 0, MaxSampleRecords);
  }
  // At most one byte short of a whole record, since a full length would be another review and not
  // a fragment.
  requireRange("the fragment length", options.fragmentBytes, 0, base::ReviewRecordLength - 1);
  // The fragment is cut from record reviewCount + 1, whose number would otherwise pass
  // MaxSampleRecords.
  if (options.fragmentBytes > 0 && options.reviewCount == MaxSampleRecords) {
    throw std::invalid_argument("a fragment needs a review count below " +
                                std::to_string(MaxSampleRecords));
  }
  requireRange("the latest slot count", options.latestSlotCount, 0, MaxSampleRecords);
}

SampleDatabase makeSampleDatabase(const SampleOptions& options) {
  validateSampleOptions(options);
  const int reviews = options.reviewCount;
  const int indexRecords = options.indexRecordCount.value_or(reviews);
  const int titleRecords = options.titleRecordCount.value_or(reviews);
  const int reviewRecords = reviews + (options.fragmentBytes > 0 ? 1 : 0);
  // Enough titles for the longest file: 20 reviews with a fragment and 25 index records need
  // max(21, 25, 20) = 25. Changing any count that raises this maximum also shifts the later draws
  // for blanks and slots.
  const int records = std::max({reviewRecords, indexRecords, titleRecords});

  Draw draw(options.seed);
  SampleDatabase sample;
  sample.titles = makeTitles(draw, options.order, records);

  // Only whole reviews are candidates for blanking; the titles of the fragment and of surplus
  // index or title records keep their text.
  std::vector<std::size_t> reviewPositions(toSize(reviews));
  for (std::size_t i = 0; i < reviewPositions.size(); ++i) reviewPositions[i] = i;
  // Rounds to the nearest whole review: 20 reviews at 33 percent give (660 + 50) / 100 = 7, and 3
  // at 10 percent give 80 / 100 = 0. At 100 percent it is exactly the review count, so the loop
  // stays within the positions.
  const auto blankCount = (toSize(reviews) * toSize(options.blankPercent) + 50) / 100;
  for (std::size_t i = 0; i < blankCount; ++i) {
    // The first steps of a shuffle: positions before i are settled and the pick comes from the
    // rest, so no review is chosen twice and the count is exact.
    std::swap(reviewPositions[i], reviewPositions[i + draw.below(reviewPositions.size() - i)]);
    // This runs after the titles were ordered, so blank ones can lie anywhere in a sorted sample.
    // It must precede the building of records, which all read this list.
    sample.titles[reviewPositions[i]] = std::string(toSize(base::TitleRecordLength), ' ');
  }

  sample.review.reserve(toSize(reviewRecords) * toSize(base::ReviewRecordLength));
  for (int n = 1; n <= reviews; ++n) {
    sample.review += sampleReviewRecord(n, sample.titles[toSize(n - 1)]);
  }
  // Title number reviews, counted from 0, exists because reviewRecords included the fragment when
  // the list was sized.
  if (options.fragmentBytes > 0) {
    sample.review += sampleReviewRecord(reviews + 1, sample.titles[toSize(reviews)])
                         .substr(0, toSize(options.fragmentBytes));
  }
  for (int n = 1; n <= indexRecords; ++n) {
    sample.index += sampleIndexRecord(n, sample.titles[toSize(n - 1)]);
  }
  for (int n = 1; n <= titleRecords; ++n) sample.title += sample.titles[toSize(n - 1)];

  if (options.latestSlotCount > 0) {
    // Slots prefer reviews with a title. When all are blank every review qualifies, so the list is
    // empty only when there are no reviews.
    std::vector<int> candidates;
    for (int n = 1; n <= reviews; ++n) {
      if (!base::isBlankTitle(sample.titles[toSize(n - 1)])) candidates.push_back(n);
    }
    if (candidates.empty()) {
      for (int n = 1; n <= reviews; ++n) candidates.push_back(n);
    }
    draw.shuffle(candidates);
    std::string latest;
    for (int slot = 1; slot <= options.latestSlotCount; ++slot) {
      // Without a review every slot is cleared, as a sort leaves a slot whose
      // review it dropped: an entry number of five spaces names no review.
      if (candidates.empty()) {
        latest += sampleClearedSlotRecord(slot);
        continue;
      }
      // Starts again from the front when slots outnumber candidates: with 3 candidates, slots 1,
      // 4, 7 and 10 name the same review. Up to that number the slots all differ.
      const int entry = candidates[toSize(slot - 1) % candidates.size()];
      latest += sampleSlotRecord(slot, entry, sample.titles[toSize(entry - 1)]);
    }
    // Set only when slots were asked for; left unset, it tells writeSampleDatabase that there is
    // to be no LATEST.CED.
    sample.latest = std::move(latest);
  }
  return sample;
}

void writeSampleDatabase(const std::filesystem::path& dir, const SampleOptions& options) {
  // Built before anything is created, so options that fail validation leave the directory as it
  // was.
  const SampleDatabase sample = makeSampleDatabase(options);
  makeDirectories(dir);
  writeFile(dir / base::ReviewFileName, sample.review);
  writeFile(dir / base::IndexFileName, sample.index);
  writeFile(dir / base::TitleFileName, sample.title);
  if (sample.latest) {
    writeFile(dir / base::LatestFileName, *sample.latest);
  } else {
    // Without this, a LATEST.CED from an earlier database would stay beside the new files and name
    // reviews that are not theirs.
    removeFile(dir / base::LatestFileName);
  }
}

}  // namespace cesort::tools
