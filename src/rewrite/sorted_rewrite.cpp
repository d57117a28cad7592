#include "rewrite/sorted_rewrite.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "commit/checksum.h"
#include "records/record_file.h"
#include "records/record_sweep.h"
#include "rewrite/copy_windows.h"

namespace cesort::rewrite {

using base::StepNumber;

namespace {

std::string_view asText(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Writes records 1 to count of work in windows of consecutive records, each
// filled by fill(first, count, window) in the buffer lent to work and written
// in one call, each after a call of beforeWindow (where given), and returns
// the digest of what was written. The buffer is given back unless the copy
// fails.
template <typename Fill>
commit::FileDigest writeInWindows(const records::RecordFile& work, int count,
                                  std::size_t windowBytes, records::GatherBuffer& buffer,
                                  const std::function<void()>& beforeWindow, Fill&& fill) {
  commit::Checksum checksum;
  const int perWindow =
      windowRecords(windowBytes, static_cast<std::size_t>(work.recordLength()), count);
  work.file().gatherWrites(std::move(buffer));
  for (int first = 1; first <= count; first += perWindow) {
    if (beforeWindow) beforeWindow();
    const int records = std::min(perWindow, count - first + 1);
    work.gatherRecords(first, records, [&](std::span<std::byte> window) {
      fill(first, records, window);
      checksum.update(asText(window));
    });
  }
  buffer = work.file().stopGathering();
  return commit::FileDigest{checksum.length(), checksum.value()};
}

// The sorted positions of the kept reviews, one after another.
class KeptPositions {
 public:
  KeptPositions(const ordering::TitleOrdering& ordering, const NewNumberTable& newNumbers)
      : ordering_(ordering), newNumbers_(newNumbers) {}

  // The next kept review's sorted position.
  int next() {
    do {
      ++position_;
    } while (!newNumbers_.of(ordering_.originAt(position_)));
    return position_;
  }

 private:
  const ordering::TitleOrdering& ordering_;
  const NewNumberTable& newNumbers_;
  int position_ = 0;
};

}  // namespace

SortedCopy copyInTitleOrder(ordering::TitleOrdering& ordering,
                            const database::DatabaseFiles& database, records::Directory& directory,
                            base::CurrentStep& step, const std::function<void()>& beforeWindow) {
  // The index file is read next, whole, and the review windows' sweeps read
  // most of the review file in no order of the file's: the system reads
  // both from the disk while the titles are copied, the index first.
  database.index->file().willReadWhole();
  database.review->file().willReadWhole();
  records::BufferedFile& reviewWork = directory.create(base::ReviewWorkFileName);
  records::BufferedFile& indexWork = directory.create(base::IndexWorkFileName);
  records::BufferedFile& titleWork = directory.create(base::TitleWorkFileName);
  SortedCopy copy{NewNumberTable(ordering), {&reviewWork, {}}, {&indexWork, {}}, {&titleWork, {}}};
  const NewNumberTable& newNumbers = copy.newNumbers;
  const int kept = newNumbers.kept();
  constexpr auto TitleLength = static_cast<std::size_t>(base::TitleRecordLength);
  constexpr auto IndexLength = static_cast<std::size_t>(base::IndexRecordLength);
  constexpr auto ReviewLength = static_cast<std::size_t>(base::ReviewRecordLength);

  // The review windows' buffer serves the other two work files as well: one
  // buffer for the windows of the three in turn.
  const CopyWindows reviewWindows(newNumbers, ReviewLength);
  const std::size_t windowBytes = reviewWindows.windowBytes();
  records::GatherBuffer buffer = records::GatherBuffer::make(
      std::max({windowRecords(windowBytes, ReviewLength, kept) * ReviewLength,
                windowRecords(windowBytes, TitleLength, kept) * TitleLength,
                windowRecords(windowBytes, IndexLength, kept) * IndexLength}));

  // The titles, from the table.
  KeptPositions titlePositions(ordering, newNumbers);
  copy.title.digest =
      writeInWindows(records::RecordFile(titleWork, base::TitleRecordLength), kept, windowBytes,
                     buffer, beforeWindow, [&](int, int records, std::span<std::byte> window) {
                       step.enter(StepNumber::CopyTitleField);
                       for (int place = 0; place < records; ++place) {
                         const std::string_view title = ordering.titleAt(titlePositions.next());
                         std::memcpy(window.data() + static_cast<std::size_t>(place) * title.size(),
                                     title.data(), title.size());
                       }
                       step.enter(StepNumber::CopyInTitleOrder);
                     });
  ordering.releaseTitles();

  // The index records, from one read of the index file.
  {
    const std::unique_ptr<std::byte[]> source = std::make_unique_for_overwrite<std::byte[]>(
        static_cast<std::size_t>(database.count) * IndexLength);
    database.index->readRecords(
        1, std::span(source.get(), static_cast<std::size_t>(database.count) * IndexLength));
    KeptPositions indexPositions(ordering, newNumbers);
    copy.index.digest = writeInWindows(
        records::RecordFile(indexWork, base::IndexRecordLength), kept, windowBytes, buffer,
        beforeWindow, [&](int, int records, std::span<std::byte> window) {
          step.enter(StepNumber::CopyIndexFields);
          for (int place = 0; place < records; ++place) {
            const int oldNumber = ordering.originAt(indexPositions.next());
            std::memcpy(window.data() + static_cast<std::size_t>(place) * IndexLength,
                        source.get() + static_cast<std::size_t>(oldNumber - 1) * IndexLength,
                        IndexLength);
          }
          step.enter(StepNumber::CopyInTitleOrder);
        });
  }

  // The review records, each window from one ascending sweep of the review
  // file over the reviews that go into it, straight into their places.
  const int perWindow = reviewWindows.perWindow();
  records::RecordSweep sweep(*database.review, reviewWindows.gapLimit());
  copy.review.digest = writeInWindows(
      records::RecordFile(reviewWork, base::ReviewRecordLength), kept, windowBytes, buffer,
      beforeWindow, [&](int first, int, std::span<std::byte> window) {
        for (const std::uint16_t oldNumber : reviewWindows.sweepOf((first - 1) / perWindow)) {
          const auto place = static_cast<std::size_t>(*newNumbers.of(oldNumber) - first);
          sweep.add(oldNumber, window.subspan(place * ReviewLength, ReviewLength));
        }
        sweep.finish();
      });
  return copy;
}

}  // namespace cesort::rewrite
