#include "rewrite/latest_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/file_names.h"
#include "base/record_layouts.h"
#include "commit/checksum.h"
#include "records/field_layout.h"
#include "records/number_text.h"

namespace cesort::rewrite {

using base::StepNumber;

namespace {

// The layout of a latest slot: the entry text, then the entry number.
const records::FieldLayout& slotLayout() {
  static const records::FieldLayout layout(base::SlotFieldWidths);
  return layout;
}

}  // namespace

RenumberedLatestList renumberLatestList(const NewNumberTable& newNumbers,
                                        records::Directory& directory, base::CurrentStep& step) {
  RenumberedLatestList result;
  result.existed = directory.statusOf(base::LatestFileName).has_value();
  records::BufferedFile& latest = directory.open(base::LatestFileName);
  result.original = latest.status();
  std::string list = latest.readAll();

  const records::FieldLayout& layout = slotLayout();
  constexpr auto SlotLength = static_cast<std::size_t>(base::SlotRecordLength);
  for (int slot = 1; slot <= base::SlotLimit; ++slot) {
    // The advance to the next slot stands under step 884; reading the slot
    // and renumbering it report 881.
    if (slot > 1) step.enter(StepNumber::NextLatestSlot);
    step.enter(StepNumber::ReplaceAndRenumber);
    const std::size_t start = static_cast<std::size_t>(slot - 1) * SlotLength;
    // A slot not wholly inside the list reads, past the end, as zero bytes:
    // it names no review, or only a cut-off number that is left alone.
    if (start + SlotLength > list.size()) continue;
    const std::span<char> record(list.data() + start, SlotLength);
    const std::int64_t entryNumber = records::parseNumber(
        layout.field({record.data(), record.size()}, base::SlotEntryNumberField));
    if (entryNumber < 1 || entryNumber > newNumbers.count()) continue;
    const std::optional<int> newNumber = newNumbers.of(entryNumber);
    if (newNumber) {
      ++result.repointed;
    } else {
      ++result.cleared;
    }
    layout.setRight(record, base::SlotEntryNumberField,
                    newNumber ? records::formatNumber(*newNumber) : std::string());
  }

  records::BufferedFile& work = directory.create(base::LatestWorkFileName);
  if (!list.empty()) work.write(0, list);
  result.work = &work;
  result.digest = commit::FileDigest{list.size(), commit::checksumOf(list)};
  return result;
}

}  // namespace cesort::rewrite
