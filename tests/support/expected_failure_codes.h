// The failure code the tests expect of each failed file operation, written
// down apart from the program's own table so that each checks the other.
#pragma once

#include "platform/file_system.h"

namespace cesort::testing {

int expectedFailureCode(platform::FileOperation operation);

}  // namespace cesort::testing
