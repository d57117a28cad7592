#include "records/field_layout.h"

#include <stdexcept>
#include <string>

namespace cesort::records {

FieldLayout::FieldLayout(std::span<const int> widths) {
  if (widths.empty()) throw std::invalid_argument("a field layout needs at least one field");
  windows_.reserve(widths.size());
  for (int width : widths) {
    if (width < 1) throw std::invalid_argument("a field is at least 1 byte wide");
    const auto size = static_cast<std::size_t>(width);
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

}  // namespace cesort::records
