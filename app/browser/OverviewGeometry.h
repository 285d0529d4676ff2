#pragma once

#include <algorithm>
#include <cstdint>

#include "app/browser/PagerGeometry.h"
#include "app/effects/Effects.h"

namespace tavimo {

// The effect overview's arithmetic: a grid of three columns of the effects in the strip's
// order, cell k showing the effect of page k + 1.

inline constexpr int32_t kOverviewColumns = 3;
inline constexpr int32_t kOverviewCells = static_cast<int32_t>(kEffectCount);
inline constexpr int32_t kOverviewRows = (kOverviewCells + kOverviewColumns - 1) / kOverviewColumns;

// The strip page a cell stands for: 1 to 9, never one of the copies at either end.
inline int32_t overviewPageOfCell(int32_t cell) { return std::clamp(cell, 0, kOverviewCells - 1) + 1; }

// The cell of the effect a strip page shows; the end copies are their real pages' cells.
inline int32_t overviewCellOfPage(int32_t page, int32_t pageCount) {
  return std::clamp(wrappedPage(page, pageCount) - 1, 0, kOverviewCells - 1);
}

// The cell an arrow key moves to (dx, dy of -1, 0 or +1); the grid's edges hold.
inline int32_t overviewCellMoved(int32_t cell, int32_t dx, int32_t dy) {
  const int32_t column = std::clamp(cell % kOverviewColumns + dx, 0, kOverviewColumns - 1);
  const int32_t row = std::clamp(cell / kOverviewColumns + dy, 0, kOverviewRows - 1);
  return std::min(row * kOverviewColumns + column, kOverviewCells - 1);  // a last row may be short
}

// Where the cells go in an area: each cell is a picture of the pages' aspect (3:4 or 4:3)
// with `padding` around it and a title line of `labelHeight` under it, the cells `gap`
// apart and from the area's edges, as large as the area allows, the grid centred.
struct OverviewLayout {
  int pictureWidth = 0;
  int pictureHeight = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int left = 0;
  int top = 0;
  int gap = 0;

  int cellX(int32_t cell) const { return left + (cell % kOverviewColumns) * (cellWidth + gap); }
  int cellY(int32_t cell) const { return top + (cell / kOverviewColumns) * (cellHeight + gap); }
};

inline OverviewLayout overviewLayout(int width, int height, int padding, int labelHeight, int gap,
                                     PageAspect aspect = {}) {
  const int rows = kOverviewRows;
  const int fromWidth = (width - (kOverviewColumns + 1) * gap) / kOverviewColumns - 2 * padding;
  const int pictureHeightRoom = (height - (rows + 1) * gap) / rows - 2 * padding - labelHeight;
  int picture = std::min(fromWidth, pictureHeightRoom * aspect.across / aspect.down);
  picture = std::max(picture, aspect.across);
  picture -= picture % aspect.across;  // so the height is a whole number
  OverviewLayout l;
  l.pictureWidth = picture;
  l.pictureHeight = picture / aspect.across * aspect.down;
  l.cellWidth = picture + 2 * padding;
  l.cellHeight = l.pictureHeight + 2 * padding + labelHeight;
  l.gap = gap;
  l.left = (width - kOverviewColumns * l.cellWidth - (kOverviewColumns - 1) * gap) / 2;
  l.top = (height - rows * l.cellHeight - (rows - 1) * gap) / 2;
  return l;
}

}  // namespace tavimo
