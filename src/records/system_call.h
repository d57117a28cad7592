// The one place where errors of the file system become RunFailure: each call
// into the platform is made through systemCall with the failure code its kind
// of operation carries, keeping the platform's text ("failed to read
// TITLE.CED: ...").
#pragma once

#include <utility>

#include "base/run_failure.h"
#include "platform/system_error.h"

namespace cesort::records {

template <typename Call>
decltype(auto) systemCall(base::FailureCode code, Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const std::system_error& error) {
    throw base::RunFailure(code, error.what());
  }
}

}  // namespace cesort::records
