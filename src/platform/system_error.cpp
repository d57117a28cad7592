#include "platform/system_error.h"

#include <string>

namespace cesort::platform {

std::system_error systemError(std::string_view verb, std::string_view name, int error) {
  // std::system_error appends ": " and the errno value's text.
  return {std::error_code(error, std::generic_category()),
          "failed to " + std::string(verb) + " " + std::string(name)};
}

}  // namespace cesort::platform
