/*
 * Supplies the current time from the system clock or from a replacement function, both reached
 * through Clock::now().
 */
#include "Clock.h"

#include <chrono>
#include <mutex>

namespace tavimo {
namespace {
std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
std::function<Date()>& override() {
  static std::function<Date()> f;
  return f;
}
}  // namespace

Date Clock::now() {
  {
    std::lock_guard lock(clockMutex());
    // The replacement runs under the mutex, so it must not call Clock::now() or setNowForTesting()
    // itself.
    if (override()) return override()();
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return Date(std::chrono::duration<double>(since).count());
}

void Clock::setNowForTesting(std::function<Date()> now) {
  std::lock_guard lock(clockMutex());
  override() = std::move(now);
}

Date Date::date() { return Clock::now(); }

}  // namespace tavimo
