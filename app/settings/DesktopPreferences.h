#pragma once

#include <array>
#include <string_view>

#include "platform/core/UserDefaults.h"

namespace tavimo {

// The desktop app's own preferences, beside the effects' keys: switches that are on until
// the user turns them off, so an absent key reads as on and nothing needs storing at launch.
struct DesktopPreferences {
  static constexpr std::string_view kFlash = "Flash";
  static constexpr std::string_view kShutterSound = "ShutterSound";
  static constexpr std::string_view kRecordSound = "RecordSound";

  static bool isOn(const UserDefaults& store, std::string_view key) {
    return !store.objectForKey(key).has_value() || store.boolForKey(key);
  }
  static bool flash(const UserDefaults& store) { return isOn(store, kFlash); }
  static bool shutterSound(const UserDefaults& store) { return isOn(store, kShutterSound); }
  static bool recordSound(const UserDefaults& store) { return isOn(store, kRecordSound); }

  // The countdown's length in seconds: one of kCountdownLengths, 3 while absent or unknown.
  static constexpr std::string_view kCountdownSeconds = "CountdownSeconds";
  static constexpr std::array<int, 3> kCountdownLengths{3, 5, 10};
  static int countdownSeconds(const UserDefaults& store) {
    if (!store.objectForKey(kCountdownSeconds).has_value()) return kCountdownLengths.front();
    const int32_t stored = store.integerForKey(kCountdownSeconds);
    for (const int length : kCountdownLengths) {
      if (length == stored) return length;
    }
    return kCountdownLengths.front();
  }
};

}  // namespace tavimo
