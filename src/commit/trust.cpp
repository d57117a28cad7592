#include "commit/trust.h"

namespace cesort::commit {

bool belongsToDatabase(const platform::FileStatus& file, const platform::FileStatus& database,
                       std::uint32_t runUser) noexcept {
  constexpr unsigned WriteBits = 0222;
  constexpr unsigned GroupWrite = 0020;
  if (file.owner != database.owner && file.owner != runUser) return false;
  // No class may write it that cannot write the database file, and a group
  // that may write it is the database file's group.
  if ((file.mode & WriteBits & ~database.mode) != 0) return false;
  return (file.mode & GroupWrite) == 0 || file.group == database.group;
}

}  // namespace cesort::commit
