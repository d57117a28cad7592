#include "rewrite/latest_list.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/constants.h"
#include "base/file_names.h"
#include "base/record_layouts.h"
#include "commit/checksum.h"
#include "commit/file_digest.h"
#include "platform/buffer_memory.h"
#include "records/field_layout.h"
#include "records/file_stretches.h"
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
  const std::uint64_t length = latest.length();

  // The slots a rewrite renumbers, read whole; past the list's end they read
  // as zero bytes.
  const records::FieldLayout& layout = slotLayout();
  constexpr auto SlotLength = static_cast<std::size_t>(base::SlotRecordLength);
  std::string head(SlotLength * static_cast<std::size_t>(base::SlotLimit), '\0');
  latest.read(0, std::as_writable_bytes(std::span(head)));
  for (int slot = 1; slot <= base::SlotLimit; ++slot) {
    // The advance to the next slot stands under step 884; reading the slot
    // and renumbering it report 881.
    if (slot > 1) step.enter(StepNumber::NextLatestSlot);
    step.enter(StepNumber::ReplaceAndRenumber);
    const std::size_t start = static_cast<std::size_t>(slot - 1) * SlotLength;
    // A slot not wholly inside the list reads, past the end, as zero bytes:
    // it names no review, or only a cut-off number that is left alone.
    if (start + SlotLength > length) continue;
    const std::span<char> record(head.data() + start, SlotLength);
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

  // The list copied through into the work file a piece at a time, the
  // renumbered slots (read already) in place of their own, its data only: a slot that names
  // a review holds digits, so it lies in the list's data, and every hole of
  // the list stays a hole of the work file, a trailing one by its length.
  records::BufferedFile& work = directory.create(base::LatestWorkFileName);
  result.work = &work;
  commit::Checksum checksum;
  const std::size_t pieceBytes = records::walkBufferBytes(length, base::StreamPieceBytes);
  const platform::BufferBytes piece = platform::allocateBuffer(pieceBytes);
  std::uint64_t written = 0;
  records::walkStretches(
      latest, length, std::span(piece.get(), pieceBytes),
      [&](std::uint64_t offset, std::span<std::byte> bytes) {
        work.write(offset, bytes);
        written = offset + bytes.size();
        checksum.update({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
      },
      [&](std::uint64_t offset, std::uint64_t count) {
        // A renumbered slot's bytes where the file system tells of a hole
        // (only one that tells holes to the byte could): written, as data.
        const std::uint64_t headEnd = std::min<std::uint64_t>(offset + count, head.size());
        if (offset < headEnd) {
          const std::string_view part(head.data() + offset, headEnd - offset);
          if (part.find_first_not_of('\0') != std::string_view::npos) {
            work.write(offset, part);
            written = headEnd;
            checksum.update(part);
            count -= headEnd - offset;
          }
        }
        commit::updateWithZeros(checksum, count);
      },
      std::as_bytes(std::span(head))
          .first(static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), length))));
  if (written != length) work.setLength(length);
  result.digest = commit::FileDigest{checksum.length(), checksum.value()};
  return result;
}

}  // namespace cesort::rewrite
