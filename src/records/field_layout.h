// FieldLayout: how a record is cut into fields, for those who read fields.
//
// An ordered list of widths, each at least 1. Field i (numbered from 1 in
// layout order) starts where field i - 1 ends and spans its width. The
// layout is laid over the bytes of one record wherever a field is read or
// set; field contents are bytes: nothing is converted, terminated or
// trimmed.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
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

  // Where field number `field` lies in the record. Throws std::out_of_range
  // for a number outside 1 to fieldCount().
  FieldWindow window(int field) const;

  // The bytes of the field in record, trailing spaces included. Throws
  // std::invalid_argument for a record shorter than the layout.
  std::string_view field(std::string_view record, int field) const;

  // Copies text into the field from its first byte on and fills the rest
  // with spaces; a longer text keeps as many first bytes as the field is
  // wide. The other fields are left as they are.
  void setLeft(std::span<char> record, int field, std::string_view text) const;

  // Fills the field with spaces and copies text so that its last byte lands
  // on the field's last byte; a longer text keeps its last bytes.
  void setRight(std::span<char> record, int field, std::string_view text) const;

 private:
  FieldWindow windowIn(std::size_t recordLength, int field) const;

  std::vector<FieldWindow> windows_;
  std::size_t totalWidth_ = 0;
};

}  // namespace cesort::records
