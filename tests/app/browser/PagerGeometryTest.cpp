#include <gtest/gtest.h>

#include "app/browser/PagerGeometry.h"

namespace tavimo {
namespace {

TEST(PagerGeometryTest, RestingAndLeftPages) {
  struct Case {
    float x;
    int32_t resting;
    int32_t left;
    int32_t inView;
  };
  const float W = 360.0f;
  const Case cases[] = {
      {0.0f, 0, 0, 1},        {359.0f, 1, 0, 2},      {180.0f, 1, 0, 2},  // exactly half: the right-hand page
      {179.9f, 0, 0, 2},      {360.0f, 1, 1, 1},      {3600.0f, 10, 10, 1},
      {1080.0f + 0.5f, 3, 3, 2}, {-10.0f, 0, -1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(restingPage(c.x, W), c.resting);
    EXPECT_EQ(leftPage(c.x, W), c.left);
    EXPECT_EQ(pagesInView(c.x, W), c.inView);
  }
}

TEST(PagerGeometryTest, InitialAndWrappedPages) {
  const std::pair<int32_t, int32_t> stored[] = {{0, 1}, {-4, 1}, {11, 1}, {12, 1}, {1, 1}, {9, 9}, {10, 10}};
  for (const auto& [value, page] : stored) EXPECT_EQ(initialPage(value, 11), page) << value;
  EXPECT_EQ(wrappedPage(0, 11), 9);
  EXPECT_EQ(wrappedPage(10, 11), 1);
  EXPECT_EQ(wrappedPage(5, 11), 5);
}

TEST(PagerGeometryTest, PagesAreThreeByFourAndFitTheScreen) {
  struct Case {
    int desired, chrome, availableW, availableH;
    PageSize page;
  };
  const Case cases[] = {
      {480, 92, 1920, 1080, {480, 640}},  // a phone window on a large screen
      {768, 92, 1920, 1200, {768, 1024}},  // a tablet window
      {768, 92, 1280, 976, {663, 884}},    // too tall: shrunk to the height, keeping 3:4
      {480, 92, 300, 1000, {300, 400}},    // too wide
  };
  for (const Case& c : cases) {
    const PageSize p = fittedPageSize(c.desired, c.chrome, c.availableW, c.availableH);
    EXPECT_EQ(p.width, c.page.width);
    EXPECT_EQ(p.height, c.page.height);
    EXPECT_EQ(p.width * 4, p.height * 3);
    EXPECT_LE(p.height + c.chrome, c.availableH);
  }
}

}  // namespace
}  // namespace tavimo
