// FieldLayout: how a record buffer is cut into fields.
//
// An ordered list of widths, each at least 1. Field i (numbered from 1 in
// layout order) starts where field i - 1 ends and spans its width.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace cesort::records {

struct FieldWindow {
  std::size_t offset;
  std::size_t width;
};

class FieldLayout {
 public:
  // Throws std::invalid_argument for an empty list or a width below 1.
  explicit FieldLayout(std::span<const int> widths);

  int fieldCount() const noexcept { return static_cast<int>(windows_.size()); }

  // The bytes the layout covers: the sum of its widths.
  std::size_t totalWidth() const noexcept { return totalWidth_; }

  // Where field number `field` lies in the record buffer. Throws
  // std::out_of_range for a number outside 1 to fieldCount().
  FieldWindow window(int field) const;

 private:
  std::vector<FieldWindow> windows_;
  std::size_t totalWidth_ = 0;
};

}  // namespace cesort::records
