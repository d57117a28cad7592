// The names of the directory's files in the sets the tests look at them in,
// taken from base/file_names.h, each set in the order review, index, title,
// latest list.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_names.h"

namespace cesort::testing {

template <std::size_t N>
std::vector<std::string> fileListOf(const std::array<std::string_view, N>& names,
                                    std::size_t count = N) {
  return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(count)};
}

// REVIEW.CED, INDEX.CED, TITLE.CED, LATEST.CED.
inline const std::vector<std::string> DatabaseFiles = fileListOf(base::DatabaseFileNames);
// REVIEW.CED, INDEX.CED, TITLE.CED: the three files whose record n belongs
// to review n.
inline const std::vector<std::string> ParallelFiles = fileListOf(base::DatabaseFileNames, 3);

// REVIEW.TMP, INDEX.TMP, TITLE.TMP, CE-SORT.LST.
inline const std::vector<std::string> WorkFiles = fileListOf(base::WorkFileNames);
// REVIEW.TMP, INDEX.TMP, TITLE.TMP: the work files of the parallel files.
inline const std::vector<std::string> ParallelWorkFiles = fileListOf(base::WorkFileNames, 3);

// REVIEW.BAK, INDEX.BAK, TITLE.BAK, LATEST.BAK: the backups of a -b run,
// each of the database file at its place in DatabaseFiles.
inline const std::vector<std::string> BackupFiles = fileListOf(base::BackupFileNames);
// CE-SORT.BK1 to CE-SORT.BK4: the backups while a -b run stages them.
inline const std::vector<std::string> StagedBackupFiles = fileListOf(base::BackupStagingFileNames);

// Every file a run makes beside the database and removes again before it
// ends, whether it completes or fails: the work files, the commit record
// CE-SORT.CMT and the staged backups. A run cut short may leave any of them
// behind.
inline const std::vector<std::string> TransientFiles = [] {
  std::vector<std::string> names = WorkFiles;
  names.emplace_back(base::CommitRecordFileName);
  names.insert(names.end(), StagedBackupFiles.begin(), StagedBackupFiles.end());
  return names;
}();

}  // namespace cesort::testing
