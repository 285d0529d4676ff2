#include "SplitChoice.h"

namespace tavimo::effects {

int SplitChoice::better() const {
  if (!cost_[1].known) return 1;
  if (!cost_[0].known) return 0;
  return cost_[1].nanoseconds <= kSplitMustTake * cost_[0].nanoseconds ? 1 : 0;
}

bool SplitChoice::next(size_t pixels, bool splittable) {
  chosen_ = -1;
  if (!splittable) {
    last_ = 0;
    return false;
  }
  if (pixels != pixels_) {
    // Another size costs otherwise: what was measured says nothing about it.
    *this = SplitChoice{};
    pixels_ = pixels;
  }
  if (retrying_ >= 0) {
    chosen_ = retrying_;
  } else {
    chosen_ = better();
    if (cost_[0].known && cost_[1].known && ++sinceRetry_ >= kRetryEvery) {
      sinceRetry_ = 0;
      retrying_ = chosen_ = 1 - chosen_;
    }
  }
  return chosen_ == 1;
}

void SplitChoice::took(std::chrono::nanoseconds time) {
  const int way = chosen_;
  chosen_ = -1;
  if (way < 0) return;
  const bool counts = way == last_;
  last_ = way;
  if (!counts) return;
  Cost& c = cost_[way];
  const auto t = static_cast<double>(time.count());
  // A way measured again starts afresh: its old figure is from another state of the
  // machine. Otherwise a quarter of each pass, so that one pass slowed by other work moves
  // the average but does not turn the choice by itself, unless the ways lie close.
  c.nanoseconds = c.known && retrying_ != way ? c.nanoseconds + (t - c.nanoseconds) / 4.0 : t;
  c.known = true;
  if (retrying_ == way) retrying_ = -1;
}

}  // namespace tavimo::effects
