// Which failure code a failed operation of the file system carries, and the
// one place where a platform error becomes a RunFailure.
//
// Every call into the file system is made through systemCall, naming its
// operation; the failure code comes from failureCodeFor, the one table of
// operation to code, and the text from the platform error ("failed to read
// TITLE.CED: Input/output error").
#pragma once

#include <system_error>
#include <utility>

#include "base/run_failure.h"
#include "platform/file_system.h"

namespace cesort::records {

// The failure code of a failed operation:
//   open, create, open existing, link           OpenFailed (2)
//   read, size, status, the look for data
//   (and the read-ahead hint, which never
//   fails)                                      ReadFailed (3)
//   write, setting a length                     WriteFailed (4)
//   sync, close, sync directory                 CloseFailed (7): what was
//                                               written may not be stored
//   remove                                      DeleteFailed (8)
//   replace                                     ReplaceFailed (9)
//   change mode, change access                  AccessNotGiven (20)
//   lock                                        LockRefused (19): another
//                                               run holding it is no failure
//                                               of the call
//   change owner                                OwnerNotKept (15)
base::FailureCode failureCodeFor(platform::FileOperation operation) noexcept;

// Makes the call; a platform error it throws becomes a RunFailure with the
// code of operation, or of the part that failed (platform::PartFailure), and
// the error's text.
template <typename Call>
decltype(auto) systemCall(platform::FileOperation operation, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const platform::PartFailure& error) {
    throw base::RunFailure(failureCodeFor(error.part()), error.what());
  } catch (const std::system_error& error) {
    throw base::RunFailure(failureCodeFor(operation), error.what());
  }
}

}  // namespace cesort::records
