#pragma once

#include <atomic>

namespace tavimo {

enum class UserInterfaceIdiom : int { Phone = 0, Pad = 1 };

// The device the app runs on. On desktops the idiom is chosen at launch (--idiom).
class Device {
 public:
  static Device& currentDevice();
  UserInterfaceIdiom userInterfaceIdiom() const { return idiom_.load(std::memory_order_relaxed); }
  void setUserInterfaceIdiom(UserInterfaceIdiom idiom) { idiom_.store(idiom, std::memory_order_relaxed); }

 private:
  std::atomic<UserInterfaceIdiom> idiom_{UserInterfaceIdiom::Phone};
};

}  // namespace tavimo
