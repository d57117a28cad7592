// The digest of a file as it stands on the disk.
#pragma once

#include <optional>
#include <string_view>

#include "records/open_file_list.h"
#include "rewrite/commit_record.h"

namespace cesort::rewrite {

// The length and checksum of the named file, read whole from the disk; none
// when there is no such file. No file is left open. Failure: OpenFailed,
// ReadFailed.
std::optional<FileDigest> digestOf(records::OpenFileList& files, std::string_view name);

}  // namespace cesort::rewrite
