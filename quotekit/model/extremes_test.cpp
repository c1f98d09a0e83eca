/*
 * Checks the top and bottom searches over index ranges, including clamped ranges, skipped members,
 * and absent or empty lists. Comparisons are exact, since a result is a member's value or the
 * start value and is never computed.
 */
#include "quotekit/model/extremes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The largest finite float widened to double, which is what a bottom search returns when it met no
// number.
constexpr double kFltMax = 3.4028234663852886e38;

// Both indexes are inclusive.
struct RangeCase {
  std::vector<double> members;
  uint64_t from, to;
  double top, bottom;
};

TEST(ExtremesTest, TopAndBottomOverARange) {
  const RangeCase cases[] = {
      {{3, 7, 5}, 0, 10, 7, 3},                // last index beyond the list is clamped
      {{-2, -5}, 0, 1, 0, -5},                 // a top never falls below its start value 0
      {{1, 2, 3, 4, 5, 6}, 4, 1, 2, 2},        // first beyond last: only the member at the last index
      {{1, 2, 3, 4, 5, 6}, 1, 3, 4, 2},
      {{4, 9, 9, 1}, 0, 3, 9, 1},
  };
  // In the third case 4 is beyond 1, so the start moves down to index 1 and both results are its
  // member, 2.
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << ".." << c.to);
    EXPECT_EQ(getTopValueInArray(&c.members, c.from, c.to), c.top);
    EXPECT_EQ(getBottomValueInArray(&c.members, c.from, c.to), c.bottom);
  }
}

TEST(ExtremesTest, MembersThatAreNotNumbersAreSkipped) {
  const std::vector<std::optional<float>> none = {std::nullopt, std::nullopt};
  EXPECT_EQ(getTopValueInArray(&none, 0, 1), 0.0);
  EXPECT_EQ(getBottomValueInArray(&none, 0, 1), kFltMax);

  const std::vector<std::optional<float>> mixed = {std::nullopt, 2.5f, std::nullopt, -1.0f};
  EXPECT_EQ(getTopValueInArray(&mixed, 0, 3), 2.5);
  EXPECT_EQ(getBottomValueInArray(&mixed, 0, 3), -1.0);
}

TEST(ExtremesTest, AbsentListGivesNothing) {
  // The pointer needs a type, because the member type can't be deduced from a bare nullptr.
  const std::vector<float>* absent = nullptr;
  EXPECT_EQ(getTopValueInArray(absent, 0, 3), std::nullopt);
  EXPECT_EQ(getBottomValueInArray(absent, 0, 3), std::nullopt);
}

TEST(ExtremesTest, EmptyListGivesTheStartValue) {
  // An empty list must return early: size() - 1 would wrap to a huge index.
  const std::vector<int> empty;
  EXPECT_EQ(getTopValueInArray(&empty, 0, 3), 0.0);
  EXPECT_EQ(getBottomValueInArray(&empty, 0, 3), kFltMax);
}

TEST(ExtremesTest, FloatMembersKeepTheirSinglePrecisionValue) {
  const std::vector<float> list = {0.1f, 0.3f};
  // 0.3f widened to double isn't the double 0.3, so the expected value is widened the same way.
  EXPECT_EQ(*getTopValueInArray(&list, 0, 1), static_cast<double>(0.3f));
  EXPECT_EQ(*getBottomValueInArray(&list, 0, 1), static_cast<double>(0.1f));
}

}  // namespace
