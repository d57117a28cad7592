// The compiled-in constants of a run. The program reads no settings: every
// value it needs stands here or beside the code that uses it; the lengths and
// layouts of the files stand in record_layouts.h.
#pragma once

namespace cesort::base {

// Positions of the title table and the origin table, and so the largest
// review count a run can sort.
inline constexpr int Capacity = 5000;

}  // namespace cesort::base
