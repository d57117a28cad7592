// The digest of a file as it stands on the disk, taken a piece at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commit/checksum.h"
#include "commit/commit_record.h"
#include "records/directory.h"

namespace cesort::commit {

// The length and checksum of the named file, read through from the disk in
// pieces of base::StreamPieceBytes, its holes taken as the zero bytes they
// read as and never read, with the checksum of that kind (the present one,
// or that of the records of formats 2 and 3); none when there is no such
// file. The file is closed again; no other is. Failure: OpenFailed,
// ReadFailed.
std::optional<FileDigest> digestOf(records::Directory& directory, std::string_view name,
                                   ChecksumKind kind);

// Feeds count zero bytes to the checksum, as a hole of that length reads,
// from a small buffer of zeros: no memory of the hole's length.
void updateWithZeros(Checksum& checksum, std::uint64_t count) noexcept;

}  // namespace cesort::commit
