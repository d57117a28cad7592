/*
 * Builds each layout from a table of field widths on the first call of its function and keeps it
 * until the program ends, so callers share one object and may hold the reference.
 */
#include "common/field_layouts.h"

#include "base/record_layouts.h"

namespace cesort::tools {

const records::FieldLayout& reviewLayout() {
  static const records::FieldLayout layout(base::ReviewFieldWidths);
  return layout;
}

const records::FieldLayout& indexLayout() {
  static const records::FieldLayout layout(base::IndexFieldWidths);
  return layout;
}

const records::FieldLayout& titleLayout() {
  static const records::FieldLayout layout(base::TitleFieldWidths);
  return layout;
}

const records::FieldLayout& slotLayout() {
  static const records::FieldLayout layout(base::SlotFieldWidths);
  return layout;
}

}  // namespace cesort::tools
