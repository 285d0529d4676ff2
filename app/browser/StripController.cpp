/*
 * Turns scroll offsets into pages, using the width last given to setPageSize(). open() reads the
 * stored page once; from then on settle() alone changes the current page and stores it. Key steps
 * wait as a signed count that takeStep() works off one at a time.
 */
#include "StripController.h"

#include <algorithm>

#include "app/browser/PagerGeometry.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

constexpr const char* kPageKey = "ScrollPage";

}  // namespace

StripController::StripController(int32_t pageCount) : pageCount_(pageCount) {}

void StripController::setPageSize(float width, float height) {
  width_ = width;
  height_ = height;
}

int32_t StripController::open() {
  page_ = initialPage(UserDefaults::standardUserDefaults().integerForKey(kPageKey), pageCount_);
  return page_;
}

// Without a width the division has no meaning, so the current page stands in.
int32_t StripController::restingPageAt(float x) const { return width_ > 0.0f ? restingPage(x, width_) : page_; }

StripController::PagesInView StripController::pagesInViewAt(float x) const {
  if (width_ <= 0.0f) return {};
  int32_t first = leftPage(x, width_);
  int32_t last = first + pagesInView(x, width_) - 1;
  // Pulled past the left end, at x = -100 with W = 480, the pages would be -1 and 0; clamping
  // leaves page 0, count 1.
  first = std::max(first, 0);
  last = std::min(last, pageCount_ - 1);
  return {first, std::max(0, last - first + 1)};
}

StripController::Settle StripController::settle(float x) {
  Settle s;
  // With 11 pages, resting on 0 gives page 9 and a jump there.
  const int32_t resting = std::clamp(restingPageAt(x), 0, pageCount_ - 1);
  s.page = wrappedPage(resting, pageCount_);
  if (s.page != resting) s.jumpTo = s.page;
  // Opened on a stored end copy, a settle there lands on its real page: a new page, stored.
  s.changed = s.page != page_;
  if (s.changed) {
    page_ = s.page;
    UserDefaults::standardUserDefaults().setInteger(page_, kPageKey);
  }
  return s;
}

void StripController::askStep(int32_t direction) {
  if (direction == 0) return;
  const int32_t lap = pageCount_ - 2;
  steps_ = std::clamp(steps_ + (direction > 0 ? 1 : -1), -lap, lap);
}

int32_t StripController::takeStep() {
  if (steps_ == 0) return 0;
  const int32_t step = steps_ > 0 ? 1 : -1;
  steps_ -= step;
  return step;
}

}  // namespace tavimo
