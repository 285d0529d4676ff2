/*
 * Opens a strip of eleven pages without a window, feeds it offsets and steps, and checks where it
 * rests and what it stores. The strip and the checks meet in the standard defaults, which the
 * opening helper replaces with a fresh in-memory store each time, so a stored page must be read
 * before the next strip is opened. Pages 0 and 10 are copies of 9 and 1, and a settle on a copy
 * gives the page it copies.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/browser/StripController.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

constexpr float W = 360.0f;

StripController openedOn(std::optional<int32_t> stored) {
  UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
  if (stored) UserDefaults::standardUserDefaults().setInteger(*stored, "ScrollPage");
  StripController strip(11);
  strip.setPageSize(W, W * 4 / 3);
  strip.open();
  return strip;
}

// Asks for the object first, so that a key never stored gives nullopt and not a number.
std::optional<int32_t> storedPage() {
  const auto value = UserDefaults::standardUserDefaults().objectForKey("ScrollPage");
  if (!value) return std::nullopt;
  return UserDefaults::standardUserDefaults().integerForKey("ScrollPage");
}

TEST(StripControllerTest, SettlesWithTheWrapAroundAndStoresOnlyANewPage) {
  struct Case {
    const char* name;
    std::optional<int32_t> stored;
    float x;  // where the strip rests
    int32_t page;
    std::optional<int32_t> jumpTo;
    bool changed;
  };
  // Offsets are in page widths: 5.4 is nearest to 5 and 4.5 goes up to 5, while 14 is held at the
  // last page, 10, which is the copy of 1.
  const Case cases[] = {
      {"back from page 1 onto the left copy", std::nullopt, 0.0f, 9, 9, true},
      {"on from page 9 onto the right copy", 9, 10 * W, 1, 1, true},
      {"a drag back to where it began", 4, 4 * W, 4, std::nullopt, false},
      {"the nearer page of an offset between two", 4, 5.4f * W, 5, std::nullopt, true},
      {"exactly half each: the right-hand page", 4, 4.5f * W, 5, std::nullopt, true},
      // Opened on the stored right-hand copy, a settle there (a drag that springs back, a
      // press of that cell) lands on page 1 at once, not by way of page 9.
      {"stored 10, a settle on page 10", 10, 10 * W, 1, 1, true},
      {"stored 10, a settle on page 1", 10, W, 1, std::nullopt, true},
      {"beyond the strip stays in it", 5, 14 * W, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripController strip = openedOn(c.stored);
    // Read between opening and settling, because a settle that changes nothing must leave just
    // this value.
    const std::optional<int32_t> before = storedPage();
    const StripController::Settle s = strip.settle(c.x);
    EXPECT_EQ(s.page, c.page);
    EXPECT_EQ(s.jumpTo, c.jumpTo);
    EXPECT_EQ(s.changed, c.changed);
    EXPECT_EQ(strip.page(), c.page);
    EXPECT_EQ(storedPage(), c.changed ? std::optional<int32_t>(c.page) : before);
  }
}

TEST(StripControllerTest, OpensOnTheStoredPageAndRestsOnPagesPicked) {
  // Values outside 0 to 10 open on page 1, but 10 is kept until the first settle.
  for (auto [stored, page] : {std::pair{-1, 1}, {0, 1}, {1, 1}, {9, 9}, {10, 10}, {11, 1}}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(openedOn(stored).page(), page);
  }
  StripController strip = openedOn(std::nullopt);
  EXPECT_EQ(strip.offsetOfPage(3), 3 * W);
  EXPECT_EQ(strip.restOn(0).page, 9);
  EXPECT_EQ(strip.restOn(10).page, 1);
  EXPECT_EQ(strip.restOn(6).page, 6);
  EXPECT_EQ(storedPage(), 6);
  // The shutter's page, and the pages a render is asked for, clipped to the strip.
  EXPECT_EQ(strip.restingPageAt(2.3f * W), 2);
  EXPECT_EQ(strip.restingPageAt(2.5f * W), 3);
  const auto inView = [&](float x) {
    const StripController::PagesInView v = strip.pagesInViewAt(x);
    return std::pair{v.first, v.count};
  };
  // At 6.25 pages 6 and 7 show; at -0.5 and 10.5 one of the two lies outside the strip and is not
  // counted.
  EXPECT_EQ(inView(3 * W), (std::pair{3, 1}));
  EXPECT_EQ(inView(6.25f * W), (std::pair{6, 2}));
  EXPECT_EQ(inView(-0.5f * W), (std::pair{0, 1}));
  EXPECT_EQ(inView(10.5f * W), (std::pair{10, 1}));
}

TEST(StripControllerTest, EveryStepAskedForIsTakenOnceInTurn) {
  struct Case {
    const char* name;
    std::vector<int32_t> asked;
    std::vector<int32_t> taken;
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"three to the right", {+1, +1, +1}, {+1, +1, +1}},
      {"opposite steps cancel out", {+1, +1, -1}, {+1}},
      {"left", {-1, -1}, {-1, -1}},
      {"at most one lap waits", std::vector<int32_t>(12, +1), std::vector<int32_t>(9, +1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripController strip = openedOn(std::nullopt);
    for (int32_t d : c.asked) strip.askStep(d);
    // takeStep() gives 0 when no step waits, which ends the loop below.
    std::vector<int32_t> taken;
    while (const int32_t d = strip.takeStep()) taken.push_back(d);
    EXPECT_EQ(taken, c.taken);
    EXPECT_FALSE(strip.hasStepWaiting());
  }
}

}  // namespace
}  // namespace tavimo
