// Which files found under the commit's names recovery may act on.
//
// The checksums of a commit record guard against damage, not against
// anyone forging one: in a directory others may write, another user could
// plant a record and work files of their own. Recovery acts only on files
// that belong to the database: owned by the owner of the database file they
// replace or by the run's own user, and writable by no one the database
// file is not writable by. What owns a file and who may write it is the
// platform's to answer (platform::FileSystem::belongsWith: owners, groups
// and permission bits on POSIX, owner SIDs and DACLs on Windows). On a file
// system that keeps no owners or permission bits (FAT), every file shows
// the same ones and all belong.
#pragma once

#include <string_view>

#include "platform/file_system.h"
#include "records/directory.h"

namespace cesort::commit {

// Whether the file under name, of status file, may be one the program made
// for the database whose file under databaseName has status database.
bool belongsToDatabase(records::Directory& directory, std::string_view name,
                       const platform::FileStatus& file, std::string_view databaseName,
                       const platform::FileStatus& database) noexcept;

}  // namespace cesort::commit
