/*
 * Puts the ownership question to the directory, with both names and both statuses, and adds no
 * judgement of its own.
 */
#include "commit/trust.h"

namespace cesort::commit {

bool belongsToDatabase(records::Directory& directory, std::string_view name,
                       const platform::FileStatus& file, std::string_view databaseName,
                       const platform::FileStatus& database) noexcept {
  return directory.belongsWith(name, file, databaseName, database);
}

}  // namespace cesort::commit
