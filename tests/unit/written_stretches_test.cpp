// Where a file the dry run writes holds data, kept as a disk keeps it:
// writes that touch or overlap are one stretch, a write or a length past
// the end leaves a hole, a shorter length cuts what lies past it.
#include "plan/written_stretches.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/named_case.h"

namespace cesort::plan {
namespace {

using platform::DataRange;

struct Change {
  // A write of count bytes at offset, or with resize a length of offset.
  std::uint64_t offset;
  std::uint64_t count;
  bool resize = false;
};

struct StretchesCase : testing::NamedCase {
  std::vector<Change> changes;
  std::uint64_t size;
  std::vector<DataRange> data;
};

std::vector<DataRange> dataOf(const WrittenStretches& stretches) {
  std::vector<DataRange> ranges;
  for (auto range = stretches.nextData(0); range; range = stretches.nextData(range->end)) {
    ranges.push_back(*range);
  }
  return ranges;
}

class WrittenStretchesTest : public ::testing::TestWithParam<StretchesCase> {};

TEST_P(WrittenStretchesTest, KeepsTheLengthAndTheDataAsADiskDoes) {
  const StretchesCase& stretchesCase = GetParam();
  WrittenStretches stretches;
  for (const Change& change : stretchesCase.changes) {
    if (change.resize) {
      stretches.resize(change.offset);
    } else {
      stretches.write(change.offset, change.count);
    }
  }
  EXPECT_EQ(stretches.size(), stretchesCase.size);
  EXPECT_EQ(dataOf(stretches), stretchesCase.data);
  std::uint64_t data = 0;
  for (const DataRange& range : stretchesCase.data) data += range.end - range.start;
  EXPECT_EQ(stretches.dataBytes(), data);
}

const StretchesCase StretchesCases[] = {
    {"Nothing", {}, 0, {}},
    {"WindowsInARow", {{0, 100}, {100, 100}, {200, 50}}, 250, {{0, 250}}},
    {"AGapIsAHole", {{0, 10}, {20, 10}}, 30, {{0, 10}, {20, 30}}},
    {"AWriteThatBridgesTwo", {{0, 10}, {20, 10}, {5, 20}}, 30, {{0, 30}}},
    {"AWriteWithinOne", {{0, 100}, {10, 5}}, 100, {{0, 100}}},
    {"AWriteOverSeveral", {{10, 5}, {20, 5}, {30, 5}, {0, 100}}, 100, {{0, 100}}},
    {"AWriteBeforeOne", {{50, 10}, {0, 10}}, 60, {{0, 10}, {50, 60}}},
    {"AnEmptyWritePastTheEnd", {{0, 10}, {40, 0}}, 40, {{0, 10}}},
    {"ALongerLengthEndsInAHole", {{0, 10}, {1000, 0, true}}, 1000, {{0, 10}}},
    {"AShorterLengthCuts", {{0, 10}, {20, 10}, {25, 0, true}}, 25, {{0, 10}, {20, 25}}},
    {"ALengthAtAStretchsStart", {{0, 10}, {20, 10}, {20, 0, true}}, 20, {{0, 10}}},
    {"WrittenAgainAfterACut", {{0, 100}, {10, 0, true}, {50, 10}}, 60, {{0, 10}, {50, 60}}},
};

INSTANTIATE_TEST_SUITE_P(Changes, WrittenStretchesTest, ::testing::ValuesIn(StretchesCases),
                         testing::caseName<StretchesCase>);

// The look for data cuts the stretch at the offset asked from.
TEST(WrittenStretchesLookTest, CutsTheStretchAtTheOffset) {
  WrittenStretches stretches;
  stretches.write(100, 50);
  stretches.write(300, 50);
  EXPECT_EQ(stretches.nextData(0), (DataRange{100, 150}));
  EXPECT_EQ(stretches.nextData(120), (DataRange{120, 150}));
  EXPECT_EQ(stretches.nextData(150), (DataRange{300, 350}));
  EXPECT_EQ(stretches.nextData(350), std::nullopt);
}

}  // namespace
}  // namespace cesort::plan
