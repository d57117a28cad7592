// A case of a table of cases: the test made of it is named after it, and a
// failure message shows its name rather than a dump of its bytes. A case type
// derives from NamedCase and keeps its aggregate initialisation, the name
// first: Case{"EmptyFile", ...}.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

namespace cesort::testing {

struct NamedCase {
  // Implicit, so that a table's braces stay those of its cases.
  NamedCase(const char* caseName) : name(caseName) {}  // NOLINT(google-explicit-constructor)
  NamedCase(std::string caseName) : name(std::move(caseName)) {}  // NOLINT

  // A test name: letters, digits and underscores only.
  std::string name;
};

inline void PrintTo(const NamedCase& namedCase, std::ostream* out) { *out << namedCase.name; }

// The name generator of INSTANTIATE_TEST_SUITE_P for a table of NamedCase.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace cesort::testing
