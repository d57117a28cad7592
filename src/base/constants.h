// The compiled-in constants of a run. The program reads no settings: every
// value it needs stands here or beside the code that uses it; the lengths and
// layouts of the files stand in record_layouts.h.
#pragma once

#include <chrono>
#include <cstddef>

namespace cesort::base {

// Positions of the title table and the origin table, and so the largest
// review count a run can sort.
inline constexpr int Capacity = 5000;

// How long a run waits for another run on the same database to end before
// it gives up.
inline constexpr std::chrono::milliseconds LockWait{10'000};

// How long a run waits for the lock before it says that it waits, and for
// how long it will wait at most.
inline constexpr std::chrono::milliseconds LockWaitUntold{1'000};

// How long a wait for the lock pauses between two tries.
inline constexpr std::chrono::milliseconds LockRetry{5};

// The one buffer a run reads a file through where it takes the file whole
// and holds none of it (the latest list's copy, a copied backup, a file's
// digest): a file of any length costs this much memory and no more.
inline constexpr std::size_t StreamPieceBytes = std::size_t{1} << 20;

}  // namespace cesort::base
