#include "rewrite/latest_list.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/record_layouts.h"
#include "records/number_text.h"
#include "rewrite/checksum.h"

namespace cesort::rewrite {

using base::StepNumber;

namespace {

// Sorted positions by old record number: entry r is the position of the
// review whose old record number is r, 0 for no review.
std::vector<int> positionsByOldNumber(const ordering::TitleOrdering& ordering) {
  std::vector<int> positions(static_cast<std::size_t>(ordering.count()) + 1, 0);
  for (int position = 1; position <= ordering.count(); ++position) {
    positions[static_cast<std::size_t>(ordering.originAt(position))] = position;
  }
  return positions;
}

}  // namespace

RenumberedLatestList renumberLatestList(const ordering::TitleOrdering& ordering,
                                        const NewNumberTable& newNumbers,
                                        records::OpenFileList& files, base::CurrentStep& step) {
  step.enter(StepNumber::ReplaceAndRenumber);
  RenumberedLatestList result;
  result.existed = files.statusOf(base::LatestFileName).has_value();
  records::RecordFile& latest = files.open(base::LatestFileName, base::SlotRecordLength);
  result.original = latest.status();
  std::string list = latest.readAll();
  const std::vector<int> positions = positionsByOldNumber(ordering);

  constexpr std::size_t SlotLength = base::SlotRecordLength;
  constexpr std::size_t NumberOffset = base::SlotFieldWidths[0];
  constexpr std::size_t NumberWidth = base::SlotFieldWidths[1];
  for (int slot = 1; slot <= base::SlotLimit; ++slot) {
    // The advance to the next slot stands under step 884; reading the slot
    // and renumbering it report 881.
    if (slot > 1) step.enter(StepNumber::NextLatestSlot);
    step.enter(StepNumber::ReplaceAndRenumber);
    const std::size_t start = static_cast<std::size_t>(slot - 1) * SlotLength;
    // A slot not wholly inside the list reads, past the end, as zero bytes:
    // it names no review, or only a cut-off number that is left alone.
    if (start + SlotLength > list.size()) continue;
    const double entryNumber =
        records::parseNumber(std::string_view(list).substr(start + NumberOffset, NumberWidth));
    if (entryNumber < 1 || entryNumber > ordering.count()) continue;
    const int position = positions[static_cast<std::size_t>(entryNumber)];
    const std::optional<int> newNumber = newNumbers.at(position);
    std::string field = newNumber ? records::formatNumber(*newNumber) : std::string();
    if (newNumber) {
      ++result.repointed;
    } else {
      ++result.cleared;
    }
    field.insert(0, NumberWidth - field.size(), ' ');
    list.replace(start + NumberOffset, NumberWidth, field);
  }

  records::RecordFile& work = files.create(base::LatestWorkFileName, base::SlotRecordLength);
  if (!list.empty()) work.writeBytes(0, list);
  result.work = &work;
  result.digest = FileDigest{list.size(), checksumOf(list)};
  return result;
}

}  // namespace cesort::rewrite
