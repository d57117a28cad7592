// The digest of a file as it stands on the disk.
#pragma once

#include <optional>
#include <string_view>

#include "commit/checksum.h"
#include "commit/commit_record.h"
#include "records/directory.h"

namespace cesort::commit {

// The length and checksum of the named file, read whole from the disk, with
// the checksum of that kind (the present one, or that of the records of
// formats 2 and 3); none when there is no such file. The file is closed
// again; no other is. Failure: OpenFailed, ReadFailed.
std::optional<FileDigest> digestOf(records::Directory& directory, std::string_view name,
                                   ChecksumKind kind);

}  // namespace cesort::commit
