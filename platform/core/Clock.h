#pragma once

#include <functional>

namespace tavimo {

// A point in time as fractional seconds since 1970-01-01 UTC.
class Date {
 public:
  Date() = default;
  explicit Date(double secondsSince1970) : seconds_(secondsSince1970) {}

  // The current time, from the Clock (which tests may set).
  static Date date();

  double timeIntervalSince1970() const { return seconds_; }
  // Seconds from `other` to this date; negative when `other` is later.
  double timeIntervalSinceDate(const Date& other) const { return seconds_ - other.seconds_; }

  friend bool operator==(const Date&, const Date&) = default;

 private:
  double seconds_ = 0.0;
};

// The wall clock behind Date::date(); tests replace it to walk through time.
class Clock {
 public:
  static Date now();
  // Passing an empty function restores the system clock.
  static void setNowForTesting(std::function<Date()> now);
};

}  // namespace tavimo
