// TitleOrdering: the titles of the database in memory, their ascending order,
// and the decision whether the database must be rewritten.
//
// Two tables of Capacity positions, made once when the run starts and never
// enlarged: the title table and the origin table. Only the positions loaded
// are ever written; the rest of the tables is never touched. After the
// sort, sorted position p (1 to N) holds the p-th smallest title and, in the
// origin table, the old record number of the review it belongs to. Titles compare byte by
// byte as unsigned values, all 60 bytes, trailing spaces included; equal
// titles keep the order of their old record numbers. The origin table is
// always a permutation of 1 to N.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "records/record_file.h"

namespace cesort::ordering {

class TitleOrdering {
 public:
  // Makes both tables for Capacity positions. Failure: OutOfMemory.
  TitleOrdering();

  // Reads records 1 to count of the title file, in one read straight into
  // the title table, positions 1 to count; position p gets record p and
  // origin p. A count above Capacity is refused before anything is read:
  // OverCapacity. A title record past the end of the file reads as 60 zero
  // bytes.
  void loadTitles(const records::RecordFile& titleFile, int count);

  // Puts positions 1 to N into ascending title order, equal titles in
  // ascending old record order, carrying the origin table along. The reorder
  // flag is set exactly when the loaded order was not already non-decreasing.
  // A loaded order that is already sorted costs N - 1 comparisons, one in
  // strictly descending order about as many and a reversal; any other is put
  // in order by std::stable_sort, which takes a buffer of old record numbers
  // while it sorts, or sorts in place, more slowly, when it cannot have one.
  void sortTitles();

  // Whether the database must be rewritten: when the sort moved a title, or
  // when some title is blank.
  bool rewriteNeeded() const;

  // The review count N given to loadTitles.
  int count() const noexcept { return count_; }

  // The old record number of the review at sorted position p, 1 <= p <= N.
  int originAt(int position) const;

  // The title at sorted position p, 1 <= p <= N, until releaseTitles.
  std::string_view titleAt(int position) const;

  bool reordered() const noexcept { return reordered_; }

  // Gives up the titles; the origin table stays.
  void releaseTitles() noexcept;

 private:
  std::string_view loadedTitle(int recordNumber) const;

  // Titles in load order: record r's title at (r - 1) x 60.
  std::unique_ptr<char[]> titles_;
  // Old record numbers by sorted position, position p at index p - 1.
  std::unique_ptr<std::uint16_t[]> origins_;
  int count_ = 0;
  bool reordered_ = false;
};

}  // namespace cesort::ordering
