#include "platform/system_error.h"

#include <cstring>
#include <utility>

namespace cesort::platform {

namespace {

std::string describe(const std::string& verb, const std::string& name, int error) {
  return "failed to " + verb + " " + name + ": " + std::strerror(error);
}

}  // namespace

SystemError::SystemError(std::string verb, std::string name, int error)
    : std::runtime_error(describe(verb, name, error)),
      verb_(std::move(verb)),
      name_(std::move(name)),
      error_(error) {}

}  // namespace cesort::platform
