// A case of a table of cases: the test made of it is named after it, and a
// failure message, a test list and ctest show its name rather than a dump of
// its bytes. A case type derives from NamedCase and keeps its aggregate
// initialisation, the name first: Case{"EmptyFile", ...}.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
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

// gtest prints a parameter through PrintTo(const T&), which it declares for
// every T: a PrintTo(const NamedCase&) would lose to it for a derived case
// type, since that takes a conversion. This one, found by argument-dependent
// lookup through the base class, matches every case type as exactly, and
// wins as the more constrained template.
template <typename Case>
requires std::derived_from<Case, NamedCase>
void PrintTo(const Case& namedCase, std::ostream* out) { *out << namedCase.name; }

// The name generator of INSTANTIATE_TEST_SUITE_P for a table of NamedCase.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

}  // namespace cesort::testing
