#include <gtest/gtest.h>

#include "app/browser/OverviewGeometry.h"

namespace tavimo {
namespace {

TEST(OverviewGeometryTest, CellsAndPages) {
  // Page k of the strip is cell k - 1; the copies at either end are their real pages' cells.
  const int32_t cellOfPage[11] = {8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};
  for (int32_t page = 0; page < 11; ++page) EXPECT_EQ(overviewCellOfPage(page, 11), cellOfPage[page]) << page;
  for (int32_t cell = 0; cell < 9; ++cell) EXPECT_EQ(overviewPageOfCell(cell), cell + 1);
}

TEST(OverviewGeometryTest, ArrowsMoveWithinTheGrid) {
  struct Case {
    int32_t from, dx, dy, to;
  };
  const Case cases[] = {
      {4, -1, 0, 3}, {4, +1, 0, 5}, {4, 0, -1, 1}, {4, 0, +1, 7},  // the middle, every way
      {0, -1, 0, 0}, {0, 0, -1, 0}, {8, +1, 0, 8}, {8, 0, +1, 8},  // corners hold
      {2, +1, 0, 2}, {3, -1, 0, 3},                                // no wrap into the next row
      {6, 0, +1, 6}, {2, 0, -1, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overviewCellMoved(c.from, c.dx, c.dy), c.to) << c.from << " by " << c.dx << "," << c.dy;
  }
}

TEST(OverviewGeometryTest, CellsHaveThePagesShapeAndFitTheAreaCentred) {
  const int padding = 6, label = 24, gap = 8;
  struct Case {
    int w, h;
    PictureShape shape;
  };
  const Case cases[] = {{480, 688, PictureShape::Portrait},   {768, 1072, PictureShape::Portrait},
                        {1200, 500, PictureShape::Portrait},  {200, 900, PictureShape::Portrait},
                        {640, 528, PictureShape::Landscape},  {1024, 816, PictureShape::Landscape},
                        {1440, 500, PictureShape::Landscape}, {200, 900, PictureShape::Landscape}};
  for (const auto [w, h, shape] : cases) {
    SCOPED_TRACE(::testing::Message() << w << "x" << h << " " << pictureShapeName(shape));
    const PageAspect aspect = pageAspect(shape);
    const OverviewLayout l = overviewLayout(w, h, padding, label, gap, aspect);
    EXPECT_EQ(l.pictureHeight * aspect.across, l.pictureWidth * aspect.down);
    EXPECT_EQ(l.cellWidth, l.pictureWidth + 2 * padding);
    EXPECT_EQ(l.cellHeight, l.pictureHeight + 2 * padding + label);
    const int right = w - (l.cellX(8) + l.cellWidth);
    const int bottom = h - (l.cellY(8) + l.cellHeight);
    EXPECT_GE(l.left, 0);
    EXPECT_GE(l.top, 0);
    EXPECT_LE(std::abs(l.left - right), 1);
    EXPECT_LE(std::abs(l.top - bottom), 1);
    // As large as the tighter side allows: one more step of the aspect would not fit.
    EXPECT_TRUE(3 * (l.cellWidth + aspect.across) + 4 * gap > w || 3 * (l.cellHeight + aspect.down) + 4 * gap > h);
    EXPECT_EQ(l.cellX(1) - l.cellX(0), l.cellWidth + gap);
    EXPECT_EQ(l.cellY(3) - l.cellY(0), l.cellHeight + gap);
  }
}

}  // namespace
}  // namespace tavimo
