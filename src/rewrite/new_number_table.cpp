#include "rewrite/new_number_table.h"

#include <stdexcept>
#include <string>

namespace cesort::rewrite {

NewNumberTable::NewNumberTable(int count) : numbers_(static_cast<std::size_t>(count), 0) {}

int NewNumberTable::keep(int position) {
  numbers_[indexOf(position)] = static_cast<std::uint16_t>(++kept_);
  return kept_;
}

std::optional<int> NewNumberTable::at(int position) const {
  const std::uint16_t number = numbers_[indexOf(position)];
  if (number == 0) return std::nullopt;
  return number;
}

std::size_t NewNumberTable::indexOf(int position) const {
  if (position < 1 || position > count()) {
    throw std::out_of_range("no sorted position " + std::to_string(position));
  }
  return static_cast<std::size_t>(position - 1);
}

}  // namespace cesort::rewrite
