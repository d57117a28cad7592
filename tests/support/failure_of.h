// The failure code an operation raises, for tests of the layers that turn
// platform errors into RunFailure.
#pragma once

#include <gtest/gtest.h>

#include "base/run_failure.h"

namespace cesort::testing {

// Runs operation and returns the code of the RunFailure it raises; a test
// failure, and Unexpected, when it raises none.
template <typename Operation>
base::FailureCode failureOf(Operation&& operation) {
  try {
    operation();
  } catch (const base::RunFailure& failure) {
    return failure.code();
  }
  ADD_FAILURE() << "no RunFailure was raised";
  return base::FailureCode::Unexpected;
}

}  // namespace cesort::testing
