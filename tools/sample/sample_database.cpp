#include "sample/sample_database.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "base/title_rules.h"

namespace cesort::tools {
namespace {

namespace db = cesort::base;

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
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % range;
    std::uint64_t value = engine_();
    while (value >= limit) value = engine_();
    return static_cast<std::size_t>(value % range);
  }

  template <typename T>
  void shuffle(std::vector<T>& items) {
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

std::string padded(std::string_view text, int width) {
  std::string field(text.substr(0, std::min(text.size(), toSize(width))));
  field.resize(toSize(width), ' ');
  return field;
}

std::string zeroPadded(int number, int width) {
  std::string digits = std::to_string(number);
  if (digits.size() < toSize(width)) digits.insert(0, toSize(width) - digits.size(), '0');
  return digits.substr(digits.size() - toSize(width));
}

std::string rightJustified(int number, int width) {
  std::string digits = std::to_string(number);
  if (digits.size() < toSize(width)) digits.insert(0, toSize(width) - digits.size(), ' ');
  return digits;
}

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
    const int seen = drawn[text]++;
    titles.push_back(
        padded(seen == 0 ? text : text + ' ' + std::to_string(seen + 1), db::TitleRecordLength));
  }
  return titles;
}

std::vector<std::string> makeTitles(Draw& draw, TitleOrder order, int count) {
  if (order == TitleOrder::Equal) {
    const std::vector<std::string> pool = distinctTitles(draw, std::min(count, 4));
    std::vector<std::string> titles;
    titles.reserve(toSize(count));
    for (int i = 0; i < count; ++i) titles.push_back(pool[draw.below(pool.size())]);
    return titles;
  }
  std::vector<std::string> titles = distinctTitles(draw, count);
  if (order == TitleOrder::Sorted) std::sort(titles.begin(), titles.end(), db::titleBefore);
  if (order == TitleOrder::Reversed) {
    std::sort(titles.begin(), titles.end(), [](const std::string& left, const std::string& right) {
      return db::titleBefore(right, left);
    });
  }
  return titles;
}

void requireRange(const char* what, long long value, long long low, long long high) {
  if (value < low || value > high) {
    throw std::invalid_argument(std::string(what) + " must be from " + std::to_string(low) +
                                " to " + std::to_string(high) + ", not " + std::to_string(value));
  }
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    const int error = errno;
    throw std::runtime_error("cannot write " + path.string() + ": " +
                             std::generic_category().message(error));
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
  return "?";
}

std::optional<TitleOrder> parseTitleOrder(std::string_view name) {
  for (TitleOrder order :
       {TitleOrder::Sorted, TitleOrder::Reversed, TitleOrder::Random, TitleOrder::Equal}) {
    if (name == titleOrderName(order)) return order;
  }
  return std::nullopt;
}

std::string_view trimmedTitle(std::string_view title) {
  const std::size_t end = title.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : title.substr(0, end + 1);
}

std::string sampleReviewRecord(int recordNumber, std::string_view title) {
  const std::string name = "Review " + std::to_string(recordNumber);
  const std::string_view shown =
      db::isBlankTitle(title) ? std::string_view("(blank title)") : trimmedTitle(title);
  const std::string lastDigits = zeroPadded(recordNumber % 1000, 3);
  const auto& widths = db::ReviewFieldWidths;

  std::string record;
  record.reserve(toSize(db::ReviewRecordLength));
  record += padded(title, widths[0]);
  record += padded("RV", widths[1]);
  for (std::size_t field = 2; field < 5; ++field) {
    record += padded(lastDigits.substr(field - 2, 1), widths[field]);
  }
  record += padded(name, widths[5]);
  record += zeroPadded(recordNumber, widths[6]);
  for (int part = 1; part <= base::BodyFieldCount; ++part) {
    record += padded(name + ", part " + std::to_string(part) + " of " +
                         std::to_string(base::BodyFieldCount) + ": " + std::string(shown),
                     widths[toSize(part) + 6]);
  }
  return record;
}

std::string sampleIndexRecord(int recordNumber, std::string_view title) {
  const auto& widths = db::IndexFieldWidths;
  return padded("IX", widths[0]) + padded(title.substr(0, toSize(widths[1])), widths[1]) +
         zeroPadded(recordNumber, widths[2]);
}

std::string sampleSlotRecord(int slotNumber, int entryNumber, std::string_view title) {
  const std::string text =
      "Latest " + std::to_string(slotNumber) + ": " + std::string(trimmedTitle(title));
  return padded(text, db::SlotFieldWidths[0]) + rightJustified(entryNumber, db::SlotFieldWidths[1]);
}

void validateSampleOptions(const SampleOptions& options) {
  requireRange("the review count", options.reviewCount, 0, MaxSampleRecords);
  requireRange("the blank share", options.blankPercent, 0, 100);
  if (options.indexRecordCount) {
    requireRange("the index record count", *options.indexRecordCount, 0, MaxSampleRecords);
  }
  if (options.titleRecordCount) {
    requireRange("the title record count", *options.titleRecordCount, 0, MaxSampleRecords);
  }
  requireRange("the fragment length", options.fragmentBytes, 0, db::ReviewRecordLength - 1);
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
  const int records = std::max({reviewRecords, indexRecords, titleRecords});

  Draw draw(options.seed);
  SampleDatabase sample;
  sample.titles = makeTitles(draw, options.order, records);

  std::vector<std::size_t> reviewPositions(toSize(reviews));
  for (std::size_t i = 0; i < reviewPositions.size(); ++i) reviewPositions[i] = i;
  const auto blankCount = (toSize(reviews) * toSize(options.blankPercent) + 50) / 100;
  for (std::size_t i = 0; i < blankCount; ++i) {
    std::swap(reviewPositions[i], reviewPositions[i + draw.below(reviewPositions.size() - i)]);
    sample.titles[reviewPositions[i]] = std::string(toSize(db::TitleRecordLength), ' ');
  }

  sample.review.reserve(toSize(reviewRecords) * toSize(db::ReviewRecordLength));
  for (int n = 1; n <= reviews; ++n) {
    sample.review += sampleReviewRecord(n, sample.titles[toSize(n - 1)]);
  }
  if (options.fragmentBytes > 0) {
    sample.review += sampleReviewRecord(reviews + 1, sample.titles[toSize(reviews)])
                         .substr(0, toSize(options.fragmentBytes));
  }
  for (int n = 1; n <= indexRecords; ++n) {
    sample.index += sampleIndexRecord(n, sample.titles[toSize(n - 1)]);
  }
  for (int n = 1; n <= titleRecords; ++n) sample.title += sample.titles[toSize(n - 1)];

  if (options.latestSlotCount > 0) {
    std::vector<int> candidates;
    for (int n = 1; n <= reviews; ++n) {
      if (!db::isBlankTitle(sample.titles[toSize(n - 1)])) candidates.push_back(n);
    }
    if (candidates.empty()) {
      for (int n = 1; n <= reviews; ++n) candidates.push_back(n);
    }
    draw.shuffle(candidates);
    std::string latest;
    for (int slot = 1; slot <= options.latestSlotCount; ++slot) {
      const int entry = candidates.empty() ? 0 : candidates[toSize(slot - 1) % candidates.size()];
      const std::string blank(toSize(db::TitleRecordLength), ' ');
      latest +=
          sampleSlotRecord(slot, entry, entry == 0 ? blank : sample.titles[toSize(entry - 1)]);
    }
    sample.latest = std::move(latest);
  }
  return sample;
}

void writeSampleDatabase(const std::filesystem::path& dir, const SampleOptions& options) {
  const SampleDatabase sample = makeSampleDatabase(options);
  std::filesystem::create_directories(dir);
  writeFile(dir / db::ReviewFileName, sample.review);
  writeFile(dir / db::IndexFileName, sample.index);
  writeFile(dir / db::TitleFileName, sample.title);
  if (sample.latest) {
    writeFile(dir / db::LatestFileName, *sample.latest);
  } else {
    std::filesystem::remove(dir / db::LatestFileName);
  }
}

}  // namespace cesort::tools
