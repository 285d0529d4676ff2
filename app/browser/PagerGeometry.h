#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/capture/PictureFormat.h"

namespace tavimo {

// The strip's page arithmetic, in single precision as the strip's offsets are. W is the
// width of one page (the strip's frame), x the horizontal content offset.

// The page that covers the larger part of the view; at exactly half each, the right one.
inline int32_t restingPage(float x, float W) { return static_cast<int32_t>(std::floor((x - W * 0.5f) / W)) + 1; }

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

// A page's shape as whole parts across and down: 3:4 for portrait pages, 4:3 for landscape.
struct PageAspect {
  int across = 3;
  int down = 4;
};
inline constexpr PageAspect pageAspect(PictureShape shape) {
  return shape == PictureShape::Landscape ? PageAspect{4, 3} : PageAspect{3, 4};
}

// Whether a picture shown `width` x `height` belongs on pages of `shape`: a frame filmed
// for the other shape (one still in flight when the shape changed) would be stretched
// across the page. Square pictures suit both.
inline bool pictureSuitsShape(uint32_t width, uint32_t height, PictureShape shape) {
  return shape == PictureShape::Landscape ? width >= height : width <= height;
}

// The size of one page for a window: as wide as asked, exactly of the aspect, and shrunk
// (keeping the shape) until the window, bars included, fits the space the screen offers.
struct PageSize {
  int width = 0;
  int height = 0;
};
inline PageSize fittedPageSize(int desiredWidth, int chromeHeight, int availableWidth, int availableHeight,
                               PageAspect aspect = {}) {
  int width = desiredWidth;
  if (width > availableWidth) width = availableWidth;
  const int roomForPage = availableHeight - chromeHeight;
  if (roomForPage > 0 && width * aspect.down > roomForPage * aspect.across) {
    width = roomForPage * aspect.across / aspect.down;
  }
  if (width < aspect.across) width = aspect.across;
  width -= width % aspect.across;  // so the height is a whole number
  return {width, width / aspect.across * aspect.down};
}

// The largest page of the aspect that an area holds, centred in it: where the strip goes,
// so that a picture stretched to fill its page keeps its shape whatever the area's shape.
struct PageFrame {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
inline PageFrame centredPageFrame(int areaWidth, int areaHeight, PageAspect aspect) {
  int w = areaWidth;
  int h = w * aspect.down / aspect.across;
  if (h > areaHeight) {
    h = areaHeight;
    w = h * aspect.across / aspect.down;
  }
  return {(areaWidth - w) / 2, (areaHeight - h) / 2, w, h};
}

// Where the window opens on a screen, all in device-independent pixels. The page's short
// side is asked for at the idiom's size (480 x 640 for a phone, 768 x 1024 for a tablet;
// 640 x 480 and 1024 x 768 for landscape pages) and shrunk, keeping the shape, until the
// window with its bars and the window manager's frame fits the screen's free area; its
// short side never goes below kMinimumPageWidth, the narrowest page on which every screen
// still lays out whole (a smaller screen than that gets a window larger than itself). The
// window is centred; a tablet's window leaves `besideWidth` free beside it where the
// screen has room, so that the settings popover hangs beside the picture instead of over
// it.
inline constexpr int kPhonePageWidth = 480;
inline constexpr int kTabletPageWidth = 768;
inline constexpr int kMinimumPageWidth = 270;

// A page whose short side is `shortSide`, in the shape's aspect.
inline constexpr PageSize pageOfShortSide(int shortSide, PictureShape shape) {
  const PageAspect a = pageAspect(shape);
  const int across = std::min(a.across, a.down);
  return {shortSide / across * a.across, shortSide / across * a.down};
}

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowPlacement {
  int x = 0;  // the frame's top-left corner
  int y = 0;
  int width = 0;  // the window's own size, without the frame
  int height = 0;
  PageSize page;
};

inline WindowPlacement fittedWindow(int desiredShortSide, PictureShape shape, int chromeHeight,
                                    const ScreenArea& available, int frameAllowance, int besideWidth) {
  const PageAspect aspect = pageAspect(shape);
  WindowPlacement w;
  w.page = fittedPageSize(pageOfShortSide(desiredShortSide, shape).width, chromeHeight,
                          available.width - frameAllowance, available.height - frameAllowance, aspect);
  const PageSize smallest = pageOfShortSide(kMinimumPageWidth, shape);
  if (w.page.width < smallest.width) w.page = smallest;
  w.width = w.page.width;
  w.height = w.page.height + chromeHeight;
  const int outerWidth = w.width + frameAllowance;
  const int outerHeight = w.height + frameAllowance;
  // The popover's room comes out of the space left over, never out of the picture.
  const int group = outerWidth + besideWidth <= available.width ? outerWidth + besideWidth : outerWidth;
  w.x = available.x + std::max(0, (available.width - group) / 2);
  w.y = available.y + std::max(0, (available.height - outerHeight) / 2);
  return w;
}

}  // namespace tavimo
