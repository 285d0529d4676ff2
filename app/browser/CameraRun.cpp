/*
 * Keeps one bit per reason for holding, so holding twice for the same reason counts once and a
 * single release clears it; an empty callback is skipped.
 */
#include "CameraRun.h"

#include <utility>

namespace tavimo {

CameraRun::CameraRun(std::function<void()> start, std::function<void()> stop)
    : start_(std::move(start)), stop_(std::move(stop)) {}

void CameraRun::hold(CameraHold why) {
  const bool wasRunning = !isHeld();
  holds_ |= bit(why);
  if (wasRunning && stop_) stop_();
}

void CameraRun::release(CameraHold why) {
  holds_ &= ~bit(why);
  if (!isHeld()) start();
}

void CameraRun::restart() {
  if (stop_) stop_();
  if (!isHeld()) start();
}

void CameraRun::start() {
  if (start_) start_();
}

}  // namespace tavimo
