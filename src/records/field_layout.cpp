/*
 * Turns a list of widths into a table of offsets and widths once, in the constructor, and answers
 * every later access from that table. Reading and setting both go through windowIn, which checks
 * the record's length before window checks the field number, so the ranges taken afterwards lie
 * inside the record. No record is kept, so one layout serves many of them.
 */
#include "records/field_layout.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace cesort::records {

FieldLayout::FieldLayout(std::span<const int> widths) {
  if (widths.empty()) throw std::invalid_argument("a field layout needs at least one field");
  windows_.reserve(widths.size());
  for (int width : widths) {
    if (width < 1) throw std::invalid_argument("a field is at least 1 byte wide");
    const auto size = static_cast<std::size_t>(width);
    // Before it grows, the running total is this field's offset: widths 3, 5 and 2 give offsets 0,
    // 3 and 8 and a total of 10.
    windows_.push_back({totalWidth_, size});
    totalWidth_ += size;
  }
}

FieldWindow FieldLayout::window(int field) const {
  if (field < 1 || field > fieldCount()) {
    throw std::out_of_range("no field " + std::to_string(field) + " in a layout of " +
                            std::to_string(fieldCount()) + " fields");
  }
  return windows_[static_cast<std::size_t>(field - 1)];
}

FieldWindow FieldLayout::windowIn(std::size_t recordLength, int field) const {
  if (recordLength < totalWidth_) {
    throw std::invalid_argument("a record of " + std::to_string(recordLength) +
                                " bytes is shorter than its layout");
  }
  return window(field);
}

std::string_view FieldLayout::field(std::string_view record, int field) const {
  const FieldWindow at = windowIn(record.size(), field);
  // The view points into the caller's record and is valid only as long as those bytes are.
  return record.substr(at.offset, at.width);
}

void FieldLayout::setLeft(std::span<char> record, int field, std::string_view text) const {
  const FieldWindow at = windowIn(record.size(), field);
  const std::span<char> bytes = record.subspan(at.offset, at.width);
  const std::size_t kept = std::min(text.size(), at.width);
  std::copy_n(text.begin(), kept, bytes.begin());
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(kept), bytes.end(), ' ');
}

void FieldLayout::setRight(std::span<char> record, int field, std::string_view text) const {
  const FieldWindow at = windowIn(record.size(), field);
  const std::span<char> bytes = record.subspan(at.offset, at.width);
  const std::size_t kept = std::min(text.size(), at.width);
  // In a field 5 wide, "42" gets 3 spaces before it; "1234567" gets none and leaves "34567".
  const std::size_t pad = at.width - kept;
  std::fill_n(bytes.begin(), pad, ' ');
  std::copy_n(text.end() - static_cast<std::ptrdiff_t>(kept), kept,
              bytes.begin() + static_cast<std::ptrdiff_t>(pad));
}

}  // namespace cesort::records
