#pragma once

#include <cstdint>
#include <optional>

namespace tavimo {

// The strip's logic without its widgets: which page is current, where a settle comes to
// rest (with the jump from either end copy to its real page), the page stored under
// "ScrollPage", and the page steps asked for by keys while the strip cannot take them yet.
// Standard C++ only; the screen moves the widgets as it says.
//
// Pages are `pageCount` wide: 1 to pageCount - 2 are the real ones, 0 and pageCount - 1
// copies of the last and the first.
class StripController {
 public:
  explicit StripController(int32_t pageCount);

  int32_t pageCount() const { return pageCount_; }
  int32_t page() const { return page_; }

  // The page size, worked out by the screen's layout and read by everything else.
  void setPageSize(float width, float height);
  float pageWidth() const { return width_; }
  float pageHeight() const { return height_; }
  // The content offset at which `page` fills the view.
  float offsetOfPage(int32_t page) const { return static_cast<float>(page) * width_; }

  // Opens on the page stored under "ScrollPage" (page 1 when none is valid); stores nothing.
  int32_t open();

  // The page the strip would rest on at offset x (what the shutter shares).
  int32_t restingPageAt(float x) const;
  // The pages in view at offset x, inside the strip: first and count (two while straddling).
  struct PagesInView {
    int32_t first = 0;
    int32_t count = 0;
  };
  PagesInView pagesInViewAt(float x) const;

  // The strip came to rest at offset x. `jumpTo` is the page the view must be moved to at
  // once when it rests on an end copy; `changed` says the current page is a new one, which
  // is then stored.
  struct Settle {
    int32_t page = 0;
    std::optional<int32_t> jumpTo;
    bool changed = false;
  };
  Settle settle(float x);
  // Makes `page` current at once, as a settle there would (for screens that pick a page).
  Settle restOn(int32_t page) { return settle(offsetOfPage(page)); }

  // Key steps: each press is one page, however fast they come. A step asked for while the
  // strip moves waits for it to rest; opposite steps cancel out. At most one lap waits, so
  // a held key stops soon after it is let go.
  void askStep(int32_t direction);
  // The next step to take now (-1 or +1), or 0 when none waits.
  int32_t takeStep();
  bool hasStepWaiting() const { return steps_ != 0; }

 private:
  const int32_t pageCount_;
  int32_t page_ = 1;
  float width_ = 0.0f;
  float height_ = 0.0f;
  int32_t steps_ = 0;
};

}  // namespace tavimo
