// RunFailure: the one kind of failure any operation of a run raises.
//
// It carries a failure code, which names the kind of failure and goes into the
// error log, and a text for people reading a test failure or a debugger
// ("failed to read TITLE.CED: Input/output error"), which goes nowhere else.
// Only the failure trap catches it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cesort::base {

// One code per kind of failure. The numbers are written into the error log
// and listed in the manual: never renumber them.
enum class FailureCode : int {
  OutOfMemory = 1,        // the tables or the titles could not be held
  OpenFailed = 2,         // a file could not be opened or created
  ReadFailed = 3,         // a record could not be read
  WriteFailed = 4,        // a record could not be written, a full disk among them
  TooManyRecords = 5,     // a file too long for a record count (over 32767)
  OverCapacity = 6,       // more reviews than the tables hold (over 5000)
  CloseFailed = 7,        // closing the files failed: written records not on disk
  DeleteFailed = 8,       // a file could not be deleted
  ReplaceFailed = 9,      // a work file could not be put in place of its database file
  ScreenFailed = 10,      // the console could not be written
  Unexpected = 11,        // anything else that went wrong
  LockFailed = 12,        // the database lock could not be had: another run held it too long
  RecoveryConflict = 13,  // an interrupted replacement names a database file changed since
  DatabaseChanged = 14,   // another process changed a database file during the run
  OwnerNotKept = 15,      // a new file could not be given the owner or group of the old one
  LockFileForeign = 16,   // the lock file is another user's, or open to those who may not write
  ReviewReadOnly = 17,    // the user may write the directory but not the review file
  ForeignCommit = 18,     // an interrupted replacement's files belong to another user
  LockRefused = 19,       // the database lock could not be taken, for a reason other than a run
  AccessNotGiven = 20,    // a file's access (bits, ACL, attributes) could not be read or given
};

// What the failure of a code is, as a short phrase for people reading the
// error log ("the database lock could not be had in time"); empty for a
// number that is no failure code.
std::string_view describeFailureCode(FailureCode code) noexcept;

class RunFailure : public std::runtime_error {
 public:
  RunFailure(FailureCode code, const std::string& what) : std::runtime_error(what), code_(code) {}

  FailureCode code() const noexcept { return code_; }

 private:
  FailureCode code_;
};

}  // namespace cesort::base
