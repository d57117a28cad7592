// The name of every file a run reads, writes or leaves in the database
// directory. Files are named one by one by these fixed names in capitals,
// never by a pattern; a commit record names files only by these.
//
//   REVIEW.CED, INDEX.CED, TITLE.CED, LATEST.CED   the database
//   REVIEW.TMP, INDEX.TMP, TITLE.TMP, CE-SORT.LST  the work files that stand
//                                                  in for them while a
//                                                  rewrite writes them anew
//   CE-SORT.CMT                                    the commit record, naming
//                                                  the work files once they
//                                                  are complete
//   REVIEW.BAK, INDEX.BAK, TITLE.BAK, LATEST.BAK   the backups a -b run keeps
//   CE-SORT.BK1 to CE-SORT.BK4                     the backups, staged
//   CE-SORT.ERR                                    the error log
//   CE-SORT.LCK                                    the lock file, which stays
//   CE-SORT.LKN                                    the lock file as it is made,
//                                                  where the file system has
//                                                  no nameless files
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace cesort::base {

inline constexpr std::string_view ReviewFileName = "REVIEW.CED";
inline constexpr std::string_view IndexFileName = "INDEX.CED";
inline constexpr std::string_view TitleFileName = "TITLE.CED";
inline constexpr std::string_view LatestFileName = "LATEST.CED";

inline constexpr std::string_view ReviewWorkFileName = "REVIEW.TMP";
inline constexpr std::string_view IndexWorkFileName = "INDEX.TMP";
inline constexpr std::string_view TitleWorkFileName = "TITLE.TMP";
inline constexpr std::string_view LatestWorkFileName = "CE-SORT.LST";

inline constexpr std::string_view CommitRecordFileName = "CE-SORT.CMT";
inline constexpr std::string_view ErrorLogFileName = "CE-SORT.ERR";
inline constexpr std::string_view LockFileName = "CE-SORT.LCK";
inline constexpr std::string_view LockDraftFileName = "CE-SORT.LKN";

inline constexpr std::string_view ReviewBackupFileName = "REVIEW.BAK";
inline constexpr std::string_view IndexBackupFileName = "INDEX.BAK";
inline constexpr std::string_view TitleBackupFileName = "TITLE.BAK";
inline constexpr std::string_view LatestBackupFileName = "LATEST.BAK";

// The four files of the database, the work file of each and the backup of
// each, in one order: review, index, title, latest list.
inline constexpr std::array<std::string_view, 4> DatabaseFileNames = {
    ReviewFileName, IndexFileName, TitleFileName, LatestFileName};
inline constexpr std::array<std::string_view, 4> WorkFileNames = {
    ReviewWorkFileName, IndexWorkFileName, TitleWorkFileName, LatestWorkFileName};
inline constexpr std::array<std::string_view, 4> BackupFileNames = {
    ReviewBackupFileName, IndexBackupFileName, TitleBackupFileName, LatestBackupFileName};
inline constexpr std::array<std::string_view, 4> BackupStagingFileNames = {
    "CE-SORT.BK1", "CE-SORT.BK2", "CE-SORT.BK3", "CE-SORT.BK4"};

// Where each file of a set of four stands in the arrays above.
enum class DatabaseFile : std::size_t { Review = 0, Index = 1, Title = 2, Latest = 3 };

constexpr std::size_t indexOf(DatabaseFile file) noexcept { return static_cast<std::size_t>(file); }

}  // namespace cesort::base
