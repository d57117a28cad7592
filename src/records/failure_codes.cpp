/*
 * Maps each kind of file system operation to the failure code a run reports; systemCall asks for
 * it only once a platform error has been caught.
 */
#include "records/failure_codes.h"

namespace cesort::records {

using base::FailureCode;
using platform::FileOperation;

// A call made as Write whose PartFailure names Sync yields CloseFailed, not WriteFailed, since
// systemCall then passes the failed part.
FailureCode failureCodeFor(FileOperation operation) noexcept {
  switch (operation) {
    case FileOperation::Open:
    case FileOperation::Create:
    case FileOperation::OpenExisting:
    case FileOperation::Link:
      return FailureCode::OpenFailed;
    case FileOperation::Read:
    case FileOperation::Size:
    case FileOperation::Status:
    case FileOperation::FindData:
    case FileOperation::ReadAhead:  // a hint, which never fails
    case FileOperation::List:       // a listing, which never fails
      return FailureCode::ReadFailed;
    case FileOperation::Write:
    case FileOperation::SetLength:
      return FailureCode::WriteFailed;
    case FileOperation::Sync:
    case FileOperation::Close:
    case FileOperation::SyncDirectory:
      return FailureCode::CloseFailed;
    case FileOperation::Remove:
      return FailureCode::DeleteFailed;
    case FileOperation::Replace:
      return FailureCode::ReplaceFailed;
    case FileOperation::ChangeMode:
    case FileOperation::ChangeAccess:
      return FailureCode::AccessNotGiven;
    case FileOperation::Lock:
      return FailureCode::LockRefused;
    case FileOperation::ChangeOwner:
      return FailureCode::OwnerNotKept;
  }
  // Without a default label, compilers can warn of an enumerator that has no case; a value
  // matching none ends here instead of running off the function's end, which would be undefined.
  return FailureCode::Unexpected;
}

}  // namespace cesort::records
