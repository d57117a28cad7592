// The compiled-in constants of a run. The program reads no settings: every
// value it needs stands here or beside the code that uses it.
#pragma once

namespace cesort::run {

// Positions of the title table and the origin table, and so the largest
// review count a run can sort.
inline constexpr int Capacity = 5000;

// Fields of a review record; the review copy moves fields 1 to 22.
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

}  // namespace cesort::run
