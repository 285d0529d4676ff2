/*
 * Checks the arithmetic that turns a scroll offset into page numbers, and a screen area into a
 * page size and a window position. The tests call the geometry functions directly with literal
 * numbers, so they need no widget, camera or event loop. The later tests build on one idea: take
 * the bars and frame off the screen's height, shrink the page in whole steps of its aspect ratio,
 * then centre what results.
 */
#include <gtest/gtest.h>

#include "app/browser/PagerGeometry.h"

namespace tavimo {
namespace {

// The resting page rounds to the nearest page, while the left page rounds down. At 179.9 the
// offset is just under half of 360, so page 0 still rests. At -10 the left page is -1, because
// rounding goes down and not towards zero.
TEST(PagerGeometryTest, RestingAndLeftPages) {
  struct Case {
    float x;
    int32_t resting;
    int32_t left;
    // One page is in view when the offset is a whole multiple of the width, as 3600 = 10 x 360.
    // Half a point past page 3 already brings page 4 into view.
    int32_t inView;
  };
  const float W = 360.0f;
  const Case cases[] = {
      {0.0f, 0, 0, 1},   {359.0f, 1, 0, 2}, {180.0f, 1, 0, 2},  // exactly half: the right-hand page
      {179.9f, 0, 0, 2}, {360.0f, 1, 1, 1}, {3600.0f, 10, 10, 1}, {1080.0f + 0.5f, 3, 3, 2}, {-10.0f, 0, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(restingPage(c.x, W), c.resting);
    EXPECT_EQ(leftPage(c.x, W), c.left);
    EXPECT_EQ(pagesInView(c.x, W), c.inView);
  }
}

// Of 11 pages, a stored 1 to 10 opens as it is, and anything outside that range opens page 1.
// Wrapping is separate: end page 0 becomes 9 and end page 10 becomes 1, which leaves a neighbour
// on both sides to scroll to.
TEST(PagerGeometryTest, InitialAndWrappedPages) {
  const std::pair<int32_t, int32_t> stored[] = {{0, 1}, {-4, 1}, {11, 1}, {12, 1}, {1, 1}, {9, 9}, {10, 10}};
  for (const auto& [value, page] : stored) EXPECT_EQ(initialPage(value, 11), page) << value;
  EXPECT_EQ(wrappedPage(0, 11), 9);
  EXPECT_EQ(wrappedPage(10, 11), 1);
  EXPECT_EQ(wrappedPage(5, 11), 5);
}

TEST(PagerGeometryTest, PagesAreThreeByFourAndFitTheScreen) {
  struct Case {
    // The chrome takes height but no width, so it is subtracted from availableH alone. In the
    // third case 976 - 92 = 884 = 4 x 221, which gives a width of 3 x 221 = 663.
    int desired, chrome, availableW, availableH;
    PageSize page;
  };
  const Case cases[] = {
      {480, 92, 1920, 1080, {480, 640}},   // a phone window on a large screen
      {768, 92, 1920, 1200, {768, 1024}},  // a tablet window
      {768, 92, 1280, 976, {663, 884}},    // too tall: shrunk to the height, keeping 3:4
      {480, 92, 300, 1000, {300, 400}},    // too wide
  };
  for (const Case& c : cases) {
    const PageSize p = fittedPageSize(c.desired, c.chrome, c.availableW, c.availableH);
    EXPECT_EQ(p.width, c.page.width);
    EXPECT_EQ(p.height, c.page.height);
    // Cross-multiplying integers demands an exact 3:4, which a division could hide by rounding.
    EXPECT_EQ(p.width * 4, p.height * 3);
    EXPECT_LE(p.height + c.chrome, c.availableH);
  }
}

TEST(PagerGeometryTest, WindowsFitTheScreenPerIdiom) {
  // The bars (44 + 48), a 48-point allowance for the frame, and for a tablet the room its
  // 352-point settings popover needs beside the window.
  constexpr int kBars = 92;
  // Taken off both the width and the height.
  constexpr int kFrame = 48;
  constexpr int kPopover = 352;
  struct Case {
    const char* what;
    bool tablet;
    ScreenArea screen;
    PageSize page;
    // Half of the room left over, rounded down, plus the screen's own origin. For the first phone
    // x is (1920 - 480 - 48) / 2 = 696; the tablet on that screen also gives up the popover, (1920
    // - 768 - 48 - 352) / 2 = 376.
    int x, y;  // where the frame's corner goes
    // Portrait rows leave this out; landscape rows name it last.
    PictureShape shape = PictureShape::Portrait;
  };
  // Landscape sizes step by 4 x 3. On 1366 x 768 the height left is 768 - 92 - 48 = 628, which
  // holds 209 steps, so the page is 836 x 627 and one point stays unused.
  const Case cases[] = {
      {"phone, 1920 x 1200", false, {0, 0, 1920, 1200}, {480, 640}, 696, 210},
      {"tablet, 1920 x 1200: the whole 768 x 1024", true, {0, 0, 1920, 1200}, {768, 1024}, 376, 18},
      {"tablet, 2560 x 1440 below a 32-point panel", true, {0, 32, 2560, 1408}, {768, 1024}, 696, 154},
      {"phone, 1280 x 1024", false, {0, 0, 1280, 1024}, {480, 640}, 376, 122},
      {"tablet, 1280 x 1024: shrunk to the height", true, {0, 0, 1280, 1024}, {663, 884}, 108, 0},
      {"phone, 1366 x 768", false, {0, 0, 1366, 768}, {471, 628}, 423, 0},
      {"tablet, 1366 x 768: as high as a phone's, room left for the popover",
       true,
       {0, 0, 1366, 768},
       {471, 628},
       247,
       0},
      {"tablet, 1024 x 600", true, {0, 0, 1024, 600}, {345, 460}, 139, 0},
      {"tablet, 700 x 1000: no room beside, centred", true, {0, 0, 700, 1000}, {645, 860}, 3, 0},
      {"phone, 1280 x 1024 at scale 2", false, {0, 0, 640, 512}, {279, 372}, 156, 0},
      {"phone, 1280 x 1024 at scale 3: the smallest window, larger than the screen",
       false,
       {0, 0, 426, 341},
       {kMinimumPageWidth, kMinimumPageWidth * 4 / 3},
       54,
       0},
      // Landscape pages: 640 x 480 and 1024 x 768 of picture, shrunk keeping 4:3.
      {"landscape phone, 1920 x 1200", false, {0, 0, 1920, 1200}, {640, 480}, 616, 290, PictureShape::Landscape},
      {"landscape tablet, 1920 x 1200", true, {0, 0, 1920, 1200}, {1024, 768}, 248, 146, PictureShape::Landscape},
      {"landscape tablet, 1280 x 1024: whole, no room beside",
       true,
       {0, 0, 1280, 1024},
       {1024, 768},
       104,
       58,
       PictureShape::Landscape},
      {"landscape phone, 1366 x 768", false, {0, 0, 1366, 768}, {640, 480}, 339, 74, PictureShape::Landscape},
      {"landscape tablet, 1366 x 768: shrunk to the height",
       true,
       {0, 0, 1366, 768},
       {836, 627},
       65,
       0,
       PictureShape::Landscape},
      {"landscape tablet, 1024 x 600", true, {0, 0, 1024, 600}, {612, 459}, 6, 0, PictureShape::Landscape},
      {"landscape phone at scale 3: the smallest window",
       false,
       {0, 0, 426, 341},
       {kMinimumPageWidth * 4 / 3, kMinimumPageWidth},
       9,
       0,
       PictureShape::Landscape},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A phone passes 0 for the room beside the window, so it is centred on the whole width.
    const WindowPlacement w = fittedWindow(c.tablet ? kTabletPageWidth : kPhonePageWidth, c.shape, kBars, c.screen,
                                           kFrame, c.tablet ? kPopover : 0);
    EXPECT_EQ(w.page.width, c.page.width);
    EXPECT_EQ(w.page.height, c.page.height);
    const PageAspect aspect = pageAspect(c.shape);
    EXPECT_EQ(w.page.width * aspect.down, w.page.height * aspect.across);
    EXPECT_EQ(w.width, w.page.width);
    EXPECT_EQ(w.height, w.page.height + kBars);
    EXPECT_EQ(w.x, c.x);
    EXPECT_EQ(w.y, c.y);
    // At the minimum size the window may be larger than the screen, so the bounds below cannot
    // hold. The shorter side is compared because the minimum is a width in portrait but a height
    // in landscape.
    if (std::min(w.page.width, w.page.height) > kMinimumPageWidth) {
      // The window and its frame lie on the screen, and a tablet's popover fits beside it
      // wherever the screen is wide enough for both.
      EXPECT_GE(w.x, c.screen.x);
      EXPECT_GE(w.y, c.screen.y);
      EXPECT_LE(w.y + w.height + kFrame, c.screen.y + c.screen.height);
      const int right = w.x + w.width + kFrame;
      EXPECT_LE(right, c.screen.x + c.screen.width);
      // Where the three widths do not fit, as 1024 + 48 + 352 = 1424 on a 1280 screen, the window
      // is centred without the popover's room.
      if (c.tablet && w.width + kFrame + kPopover <= c.screen.width) {
        EXPECT_LE(right + kPopover, c.screen.x + c.screen.width);
      }
    }
  }
}

}  // namespace
}  // namespace tavimo
