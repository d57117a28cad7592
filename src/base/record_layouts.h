// Record lengths and field layouts of every file of the database.
//
// The database is a set of record files in the current directory:
//   REVIEW.CED  1199-byte review records, 22 fields, never looked into;
//   INDEX.CED   12-byte index records, 3 fields (2, 2, 8), never looked into;
//   TITLE.CED   60-byte titles, compared as unsigned bytes, all 60 of them;
//   LATEST.CED  77-byte latest slots: 72 bytes of entry text, then a 5-byte
//               entry number, the record number of a review as decimal text
//               right-justified with spaces in front;
//   CE-SORT.ERR 25-byte error-log records, one field: the log line,
//               left-justified and filled with spaces.
// Record n of the review, index and title files belongs to one review, whose
// record number is n. The work files that stand in for the four files while
// they are rewritten have their lengths and layouts; the names of all of them
// are in file_names.h.
#pragma once

#include <array>

namespace cesort::base {

// Fields of a review record.
inline constexpr int ReviewFieldCount = 22;

// Width of review field 6.
inline constexpr int ReviewField6Width = 29;

// Width of each body field, review fields 8 to 22, and how many there are.
inline constexpr int BodyFieldWidth = 73;
inline constexpr int BodyFieldCount = 15;

// Review fields 1 to 5 and 7 have the fixed widths 60, 2, 1, 1, 1 and 10.
inline constexpr int ReviewFixedFieldsWidth = 60 + 2 + 1 + 1 + 1 + 10;

// Length of a review record: 15 x 73 + 29 + 75 = 1199 bytes.
inline constexpr int ReviewRecordLength =
    BodyFieldWidth * BodyFieldCount + ReviewField6Width + ReviewFixedFieldsWidth;
static_assert(ReviewRecordLength == 1199);
inline constexpr int IndexRecordLength = 12;
inline constexpr int TitleRecordLength = 60;
inline constexpr int SlotRecordLength = 77;
inline constexpr int LogRecordLength = 25;

// Review layout: fields 1 to 7, then the 15 body fields.
inline constexpr std::array<int, ReviewFieldCount> ReviewFieldWidths = [] {
  std::array<int, ReviewFieldCount> widths = {60, 2, 1, 1, 1, ReviewField6Width, 10};
  for (std::size_t field = 7; field < widths.size(); ++field) widths[field] = BodyFieldWidth;
  return widths;
}();
static_assert(ReviewFieldCount == 7 + BodyFieldCount);

inline constexpr std::array<int, 3> IndexFieldWidths = {2, 2, 8};
inline constexpr std::array<int, 1> TitleFieldWidths = {TitleRecordLength};

// Latest slot: field 1 the entry text, field 2 the entry number.
inline constexpr int SlotEntryTextField = 1;
inline constexpr int SlotEntryNumberField = 2;
inline constexpr std::array<int, 2> SlotFieldWidths = {72, 5};

// The latest list's slots that a rewrite renumbers: 1 to SlotLimit.
inline constexpr int SlotLimit = 10;

// The single field of a title record.
inline constexpr int TitleField = 1;

// Error-log record: field 1 the log line.
inline constexpr int LogLineField = 1;
inline constexpr std::array<int, 1> LogFieldWidths = {LogRecordLength};

template <std::size_t N>
constexpr int sumOf(const std::array<int, N>& widths) {
  int sum = 0;
  for (int width : widths) sum += width;
  return sum;
}

static_assert(sumOf(ReviewFieldWidths) == ReviewRecordLength);
static_assert(sumOf(IndexFieldWidths) == IndexRecordLength);
static_assert(sumOf(TitleFieldWidths) == TitleRecordLength);
static_assert(sumOf(SlotFieldWidths) == SlotRecordLength);
static_assert(sumOf(LogFieldWidths) == LogRecordLength);

}  // namespace cesort::base
