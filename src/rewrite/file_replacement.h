// The replacement of the database files by the work files.
#pragma once

#include "records/open_file_list.h"
#include "base/step_number.h"

namespace cesort::rewrite {

// Puts the complete work files in place of the database files (step 881).
//
// First every open file is closed, which flushes the work files to the
// disk. Then each work file is renamed over the database file of the same
// base name: one atomic step per file, which needs no free space and never
// leaves a database file half-written, whatever happens; the database file's
// permission bits pass to its replacement. The directory is flushed to the
// disk last, so that the new files stay in place. Afterwards no file is open
// and no work file exists; no other file is touched.
void replaceDatabaseFiles(records::OpenFileList& files, base::CurrentStep& step);

}  // namespace cesort::rewrite
