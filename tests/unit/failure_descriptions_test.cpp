// The words ce-inspect shows for a logged failure: every failure code and
// every step has its own phrase, and a number that is neither has none. The
// numbers are written down here apart from the enumerations, as the log and
// the manual hold them, so that a code or step added without words, or words
// given to a number that is no code, is caught.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "base/run_failure.h"
#include "base/step_number.h"

namespace cesort::base {
namespace {

template <typename Number, typename Describe>
void expectOwnPhrases(std::initializer_list<int> numbers, Describe describe) {
  std::set<std::string_view> phrases;
  for (const int number : numbers) {
    SCOPED_TRACE(number);
    const std::string_view phrase = describe(static_cast<Number>(number));
    EXPECT_FALSE(phrase.empty());
    EXPECT_TRUE(phrases.insert(phrase).second) << "the phrase of another number: " << phrase;
    // A phrase the report shows after "code N: " or "step N: ".
    EXPECT_EQ(phrase.find('\n'), std::string_view::npos) << phrase;
    EXPECT_NE(phrase.back(), '.') << phrase;
  }
}

template <typename Number, typename Describe>
void expectNoPhrase(std::initializer_list<int> numbers, Describe describe) {
  for (const int number : numbers) {
    SCOPED_TRACE(number);
    EXPECT_EQ(describe(static_cast<Number>(number)), "");
  }
}

TEST(FailureDescriptions, EveryFailureCodeHasAPhraseOfItsOwn) {
  expectOwnPhrases<FailureCode>(
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, describeFailureCode);
  expectNoPhrase<FailureCode>({0, 21, -2, 99, 880}, describeFailureCode);
}

TEST(FailureDescriptions, EveryStepHasAPhraseOfItsOwn) {
  expectOwnPhrases<StepNumber>(
      {0, 840, 845, 850, 851, 852, 860, 870, 875, 880, 881, 884, 890, 900, 940, 980, 5000},
      describeStep);
  expectNoPhrase<StepNumber>({1, 12, 841, 853, 899, 4999, -880}, describeStep);
}

}  // namespace
}  // namespace cesort::base
