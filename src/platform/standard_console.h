// The console the run shows its banner on: standard output, with cursor
// control where it is a terminal that takes it, plain lines elsewhere. The
// build picks the POSIX (ANSI sequences on a descriptor) or the Windows
// version (the console API).
#pragma once

#include <memory>

#include "platform/console.h"

namespace cesort::platform {

std::unique_ptr<Console> makeStandardConsole();

}  // namespace cesort::platform
