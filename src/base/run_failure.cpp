/*
 * Turns a failure code into a fixed English phrase for the error log, through one switch that
 * holds no state and needs no earlier call.
 */
#include "base/run_failure.h"

namespace cesort::base {

// Each phrase is a string literal, so the view stays valid for the whole run and nothing is
// allocated: the call works even while OutOfMemory is being reported.
std::string_view describeFailureCode(FailureCode code) noexcept {
  // There is no default label, so a compiler that checks switches over enums can warn when a new
  // code has no phrase here.
  switch (code) {
    case FailureCode::OutOfMemory:
      return "memory ran out";
    case FailureCode::OpenFailed:
      return "a file could not be opened or created, or is no regular file";
    case FailureCode::ReadFailed:
      return "a record could not be read";
    case FailureCode::WriteFailed:
      return "a record could not be written, a full disk among the reasons";
    case FailureCode::TooManyRecords:
      // The limit is plain text here and under OverCapacity; a changed limit has to be changed in
      // the phrase by hand.
      return "a file too long for a record count (over 32767 records)";
    case FailureCode::OverCapacity:
      return "more reviews than a run can sort (over 5000)";
    case FailureCode::CloseFailed:
      return "closing or flushing the files failed: written records may not be on the disk";
    case FailureCode::DeleteFailed:
      return "a file could not be deleted";
    case FailureCode::ReplaceFailed:
      return "a work file could not be put in place of its database file";
    case FailureCode::ScreenFailed:
      return "the screen could not be written";
    case FailureCode::Unexpected:
      return "an unexpected failure";
    case FailureCode::LockFailed:
      return "the database lock could not be had: another run held it too long";
    case FailureCode::RecoveryConflict:
      return "an interrupted replacement names a database file that has changed since";
    case FailureCode::DatabaseChanged:
      return "another process changed a database file during the run";
    case FailureCode::OwnerNotKept:
      return "a new file could not be given the owner or group of the file it replaces";
    case FailureCode::LockFileForeign:
      return "the lock file is another user's, or open to users who may not write REVIEW.CED";
    case FailureCode::ReviewReadOnly:
      return "the user may write the directory but not REVIEW.CED";
    case FailureCode::ForeignCommit:
      return "an interrupted replacement's record or work files belong to another user";
    case FailureCode::LockRefused:
      return "the database lock could not be taken, for a reason other than another run";
    case FailureCode::AccessNotGiven:
      return "a file's access could not be read or given";
  }
  // Reached by a number outside the enum, such as 0 or 21 cast to FailureCode; the empty view's
  // data() is null, so test empty() before using it as a C string.
  return {};
}

}  // namespace cesort::base
