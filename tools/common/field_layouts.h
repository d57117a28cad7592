// The layouts of the four database files (base/record_layouts.h) as field
// layouts, laid over the records the companion programs make and read as the
// program lays them over the records it reads and writes.
#pragma once

#include "records/field_layout.h"

namespace cesort::tools {

const records::FieldLayout& reviewLayout();
const records::FieldLayout& indexLayout();
const records::FieldLayout& titleLayout();
// The entry text (base::SlotEntryTextField), then the entry number
// (base::SlotEntryNumberField).
const records::FieldLayout& slotLayout();

}  // namespace cesort::tools
