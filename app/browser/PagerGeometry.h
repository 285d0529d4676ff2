#pragma once

#include <cmath>
#include <cstdint>

namespace tavimo {

// The strip's page arithmetic, in single precision as the strip's offsets are. W is the
// width of one page (the strip's frame), x the horizontal content offset.

// The page that covers the larger part of the view; at exactly half each, the right one.
inline int32_t restingPage(float x, float W) {
  return static_cast<int32_t>(std::floor((x - W * 0.5f) / W)) + 1;
}

// The page whose left edge lies at or to the left of x.
inline int32_t leftPage(float x, float W) { return static_cast<int32_t>(std::floor((x - W) / W)) + 1; }

// How many pages the view shows at x, starting at the left page: two while it straddles.
inline int32_t pagesInView(float x, float W) { return x > static_cast<float>(leftPage(x, W)) * W ? 2 : 1; }

// The page the strip opens on: the stored one when it is a page of the strip (1 up to
// count - 1: the right-hand copy is accepted), else the first real page.
inline int32_t initialPage(int32_t stored, int32_t count) { return stored < 1 || stored >= count ? 1 : stored; }

// Where a settle on `page` comes to rest: the copies at either end stand for the real page
// with the same effect.
inline int32_t wrappedPage(int32_t page, int32_t count) {
  if (page == 0) return count - 2;
  if (page == count - 1) return 1;
  return page;
}

// The size of one page for a window: as wide as asked, exactly 3:4, and shrunk (keeping the
// shape) until the window, bars included, fits the space the screen offers.
struct PageSize {
  int width = 0;
  int height = 0;
};
inline PageSize fittedPageSize(int desiredWidth, int chromeHeight, int availableWidth, int availableHeight) {
  int width = desiredWidth;
  if (width > availableWidth) width = availableWidth;
  const int roomForPage = availableHeight - chromeHeight;
  if (roomForPage > 0 && width * 4 > roomForPage * 3) width = roomForPage * 3 / 4;
  if (width < 3) width = 3;
  width -= width % 3;  // so the height, 4/3 of it, is a whole number
  return {width, width / 3 * 4};
}

}  // namespace tavimo
