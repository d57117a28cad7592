// SilentConsole: a console that shows nothing, for a run whose screen
// nobody sees (a plan of a run).
#pragma once

#include <string_view>

#include "platform/console.h"

namespace cesort::plan {

class SilentConsole final : public platform::Console {
 public:
  void clearScreen() override {}
  void moveTo(int /*row*/, int /*column*/) override {}
  void writeLine(std::string_view /*text*/) override {}
  bool showsInPlace() const noexcept override { return false; }
};

}  // namespace cesort::plan
