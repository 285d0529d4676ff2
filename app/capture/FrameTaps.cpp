/*
 * Keeps all taps in one list under one mutex, with a count per stage beside it so that the frame
 * path can ask whether anyone listens without taking the lock.
 */
#include "FrameTaps.h"

#include <algorithm>

namespace tavimo {

FrameTaps::Token FrameTaps::add(FrameStage stage, Tap tap) {
  std::lock_guard lock(mutex_);
  const Token token = next_++;
  entries_.push_back({token, stage, std::move(tap)});
  counts_[index(stage)].fetch_add(1, std::memory_order_release);
  return token;
}

void FrameTaps::remove(Token token) {
  Tap released;
  {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [token](const Entry& e) { return e.token == token; });
    if (it == entries_.end()) return;
    counts_[index(it->stage)].fetch_sub(1, std::memory_order_release);
    released = std::move(it->tap);
    entries_.erase(it);
  }
  // The tap, and whatever it holds, goes outside the lock.
}

// Taps run in the order they were added with mutex_ held, which is not recursive, so a tap must
// not call add or remove on this object.
void FrameTaps::offer(FrameStage stage, const TappedFrame& frame) {
  std::lock_guard lock(mutex_);
  for (const Entry& e : entries_) {
    if (e.stage == stage) e.tap(frame);
  }
}

}  // namespace tavimo
