// The one error type of the platform layers: std::system_error with the errno
// value in the generic category, and a text of the form
// "failed to <verb> <name>: <reason>".
#pragma once

#include <string_view>
#include <system_error>

namespace cesort::platform {

// The error of the operation verb on name that failed with errno value error.
std::system_error systemError(std::string_view verb, std::string_view name, int error);

// The errno value a platform error carries.
inline int errnoOf(const std::system_error& error) noexcept { return error.code().value(); }

}  // namespace cesort::platform
