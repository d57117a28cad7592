#include "rewrite/latest_list.h"

#include <cstdint>
#include <optional>

#include "database/database_files.h"
#include "base/record_layouts.h"
#include "records/number_text.h"

namespace cesort::rewrite {

using base::SlotEntryNumberField;
using base::StepNumber;

namespace {

// The sorted position whose old record number is `recordNumber`, searched
// from the front; old record numbers are distinct, so at most one matches.
std::optional<int> positionOf(const ordering::TitleOrdering& ordering, double recordNumber) {
  for (int position = 1; position <= ordering.count(); ++position) {
    if (ordering.originAt(position) == recordNumber) return position;
  }
  return std::nullopt;
}

}  // namespace

void renumberLatestList(const ordering::TitleOrdering& ordering, const NewNumberTable& newNumbers,
                        records::OpenFileList& files, base::CurrentStep& step) {
  step.enter(StepNumber::ReplaceAndRenumber);
  records::RecordFile& latest = files.open(base::LatestFileName, base::SlotRecordLength);
  latest.setLayout(database::slotLayout());
  // Only a slot that lies wholly inside the list is ever written back: one
  // cut short at the end holds a cut-off number, and completing it would
  // point it at some other review and make the list grow.
  const std::uint64_t length = latest.byteLength();

  for (int slot = 1; slot <= base::SlotLimit; ++slot) {
    // The advance to the next slot stands under step 884; reading the slot
    // and writing it back report 881.
    if (slot > 1) step.enter(StepNumber::NextLatestSlot);
    step.enter(StepNumber::ReplaceAndRenumber);
    latest.read(slot);
    const std::optional<int> position =
        positionOf(ordering, latest.fieldNumber(SlotEntryNumberField));
    const auto slotEnd = static_cast<std::uint64_t>(slot) * base::SlotRecordLength;
    if (!position || slotEnd > length) continue;
    const std::optional<int> newNumber = newNumbers.at(*position);
    latest.setFieldRight(SlotEntryNumberField, newNumber ? records::formatNumber(*newNumber) : "");
    latest.write(slot);
  }
}

}  // namespace cesort::rewrite
