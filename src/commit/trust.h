// Which files found under the commit's names recovery may act on.
//
// The checksums of a commit record guard against damage, not against
// anyone forging one: in a directory others may write, another user could
// plant a record and work files of their own. Recovery acts only on files
// that belong to the database: owned by the owner of the database file they
// replace or by the run's own user, and writable by no one the database
// file is not writable by. On a file system that keeps no owners or
// permission bits (FAT), every file shows the same ones and all belong.
#pragma once

#include <cstdint>

#include "platform/file_system.h"

namespace cesort::commit {

// Whether file may be one the program made for the database whose file is
// database, in a run of runUser.
bool belongsToDatabase(const platform::FileStatus& file, const platform::FileStatus& database,
                       std::uint32_t runUser) noexcept;

}  // namespace cesort::commit
