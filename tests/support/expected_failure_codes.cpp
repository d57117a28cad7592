/*
 * A fixed table from the kind of file operation that failed to the number the tests expect.
 * Operations of one sort share a number: opening or linking gives 2, the reading and looking-up
 * calls 3, the writing ones 4, the syncs and close 7.
 */
#include "support/expected_failure_codes.h"

namespace cesort::testing {

using platform::FileOperation;

int expectedFailureCode(FileOperation operation) {
  switch (operation) {
    case FileOperation::Open:
    case FileOperation::Create:
    case FileOperation::OpenExisting:
    case FileOperation::Link:
      return 2;
    case FileOperation::Read:
    case FileOperation::Size:
    case FileOperation::Status:
    case FileOperation::FindData:
    case FileOperation::ReadAhead:
    case FileOperation::List:
      return 3;
    case FileOperation::Write:
    case FileOperation::SetLength:
      return 4;
    case FileOperation::Sync:
    case FileOperation::Close:
    case FileOperation::SyncDirectory:
      return 7;
    case FileOperation::Remove:
      return 8;
    case FileOperation::Replace:
      return 9;
    case FileOperation::ChangeMode:
    case FileOperation::ChangeAccess:
      return 20;
    case FileOperation::Lock:
      // A failure of the lock call itself; another run holding the lock
      // (12) is no failure of a call.
      return 19;
    case FileOperation::ChangeOwner:
      return 15;
  }
  // Reached by a value that none of the cases names; without a default label the compiler can warn
  // about an enumerator left out.
  return 11;
}

}  // namespace cesort::testing
