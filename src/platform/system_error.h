// The one error type of the platform layers: the operation, what it concerned
// and the errno value, in a text of the form "failed to <verb> <name>: <reason>".
#pragma once

#include <stdexcept>
#include <string>

namespace cesort::platform {

class SystemError : public std::runtime_error {
 public:
  SystemError(std::string verb, std::string name, int error);

  const std::string& verb() const noexcept { return verb_; }
  const std::string& name() const noexcept { return name_; }
  int error() const noexcept { return error_; }

 private:
  std::string verb_;
  std::string name_;
  int error_;
};

}  // namespace cesort::platform
