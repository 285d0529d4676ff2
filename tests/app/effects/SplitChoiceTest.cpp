#include <gtest/gtest.h>

#include <string>

#include "app/effects/SplitChoice.h"

namespace tavimo::effects {
namespace {

using std::chrono::nanoseconds;

// Runs `passes` passes over a frame of `pixels`, each taking what `cost` says for its way,
// and returns the ways taken as a string: 's' split, 'c' the calling thread alone.
template <typename Cost>
std::string run(SplitChoice& choice, int passes, Cost cost, size_t pixels = 1000, bool splittable = true) {
  std::string ways;
  for (int i = 0; i < passes; ++i) {
    const bool split = choice.next(pixels, splittable);
    ways += split ? 's' : 'c';
    choice.took(nanoseconds(cost(split, i)));
  }
  return ways;
}

TEST(SplitChoiceTest, TakesTheFasterWayOnceEachIsMeasuredAndSplitsOnlyWhenClearlyFaster) {
  struct Case {
    const char* name;
    long split;
    long alone;
    char steady;  // the way of every pass after the first four
  };
  const Case cases[] = {
      {"a split twice as fast", 500, 1000, 's'},
      {"a split a little faster", 900, 1000, 'c'},
      {"a split three times slower", 3000, 1000, 'c'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitChoice choice;
    const std::string ways = run(choice, 40, [&](bool split, int) { return split ? c.split : c.alone; });
    // Each way twice: a pass right after the other way does not count.
    EXPECT_EQ(ways.substr(0, 4), "sscc");
    EXPECT_EQ(ways.substr(4), std::string(36, c.steady));
  }
}

TEST(SplitChoiceTest, TheWayNotTakenIsMeasuredAgainAndTakenWhenItHasBecomeFaster) {
  SplitChoice choice;
  // The split is slow at first (another program holds the other core), then fast.
  const auto cost = [](bool split, int pass) { return split ? (pass < 10 ? 3000L : 400L) : 1000L; };
  const std::string ways = run(choice, 4 + 2 * static_cast<int>(SplitChoice::kRetryEvery), cost);
  const size_t retry = ways.find('s', 4);
  ASSERT_NE(retry, std::string::npos);
  EXPECT_EQ(ways.substr(4, retry - 4), std::string(retry - 4, 'c'));
  EXPECT_EQ(retry, 4 + SplitChoice::kRetryEvery - 1);
  // Measured again over two passes, the split is now the faster and stays.
  EXPECT_EQ(ways.substr(retry), std::string(ways.size() - retry, 's'));
}

TEST(SplitChoiceTest, NothingSplitsWhereTheFrameCannotBeAndAnotherSizeStartsAfresh) {
  SplitChoice choice;
  EXPECT_EQ(run(
                choice, 5, [](bool, int) { return 1L; }, 1000, false),
            "ccccc");
  // Splits measured slow at one size say nothing of another.
  EXPECT_EQ(run(choice, 8, [](bool split, int) { return split ? 5000L : 1000L; }), "sscccccc");
  EXPECT_EQ(run(
                choice, 4, [](bool split, int) { return split ? 100L : 1000L; }, 2000),
            "sscc");
}

}  // namespace
}  // namespace tavimo::effects
