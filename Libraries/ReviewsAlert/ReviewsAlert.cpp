#include "ReviewsAlert.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <variant>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/URLOpener.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

constexpr const char* kStartDateKey = "reviewsAlertStartDate";
constexpr const char* kBannedKey = "reviewsAlertBanned";
constexpr const char* kUserDidRateKey = "userDidRate";

constexpr const char* kTitle = "Would you recommend this app to your friends?";
constexpr const char* kMessage =
    "If you find this App useful, please leave a positive review on the App Store to encourage other users to "
    "download it.";
constexpr const char* kNotNow = "Not now";
constexpr const char* kGoToStore = "Go to the App Store";
constexpr const char* kDontAskAgain = "Don't ask again";

enum ButtonIndex : int { kNotNowIndex = 0, kGoToStoreIndex = 1, kDontAskAgainIndex = 2 };

// The class lock guards the creation of the one prompt. It is re-entrant because
// instance() holds it while the allocation takes it again.
std::recursive_mutex& classLock() {
  static std::recursive_mutex m;
  return m;
}

std::atomic<ReviewsAlert*> gInstance{nullptr};

// The stored start date, when the key holds a date that is a point in time. A value of
// another kind, or a date of NaN or infinite seconds, can only come from a file edited by
// hand; it counts as no start date.
std::optional<Date> storedStartDate(const UserDefaults& defaults) {
  const std::optional<Value> stored = defaults.objectForKey(kStartDateKey);
  if (!stored) return std::nullopt;
  const Date* date = std::get_if<Date>(&*stored);
  if (date == nullptr || !std::isfinite(date->timeIntervalSince1970())) return std::nullopt;
  return *date;
}

// Whole seconds, truncated toward zero and held within 32 bits: a plain conversion of a
// difference outside that range would be undefined.
int32_t saturatingSeconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  if (seconds >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (seconds <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(seconds);
}

}  // namespace

ReviewsAlert* ReviewsAlert::instance() {
  if (ReviewsAlert* existing = gInstance.load(std::memory_order_acquire)) return existing;
  std::lock_guard lock(classLock());
  if (gInstance.load(std::memory_order_relaxed) == nullptr) allocWithZone();
  return gInstance.load(std::memory_order_relaxed);
}

ReviewsAlert* ReviewsAlert::allocWithZone() {
  std::lock_guard lock(classLock());
  if (gInstance.load(std::memory_order_relaxed) != nullptr) return nullptr;
  // Published only once constructed, so instance()'s unlocked read never sees a half-made
  // prompt. Never deleted: the prompt lives as long as the process.
  auto* created = new ReviewsAlert;
  gInstance.store(created, std::memory_order_release);
  return created;
}

ReviewsAlert* ReviewsAlert::copyWithZone() const { return instance(); }

void ReviewsAlert::showReviewsAlert() {
  if (isAlertActive_) return;

  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  // The start date is stored even when a flag then ends the check.
  if (!storedStartDate(defaults)) {
    if (const std::optional<Value> stored = defaults.objectForKey(kStartDateKey)) {
      Log("\"%s\" holds a %s that is not a point in time; the waiting period starts now", kStartDateKey,
          kindName(kindOf(*stored)));
    }
    defaults.setObject(Date::date(), kStartDateKey);
  }
  if (defaults.boolForKey(kBannedKey)) return;
  if (defaults.boolForKey(kUserDidRateKey)) return;
  if (daysPassed() < daysToWait()) return;

  alert_ = AlertView::create(kTitle, kMessage, this, kNotNow, {kGoToStore, kDontAskAgain});
  // Active before it is shown: a presenter may report the tap before show() returns, and
  // the tap must find the prompt active so that it can end it.
  isAlertActive_ = true;
  alert_->show();
}

int32_t ReviewsAlert::daysPassed() const {
  const std::optional<Date> start = storedStartDate(UserDefaults::standardUserDefaults());
  if (!start) return 0;
  return saturatingSeconds(Date::date().timeIntervalSinceDate(*start));
}

void ReviewsAlert::clickedButtonAtIndex(AlertView& /*alertView*/, int buttonIndex) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  switch (buttonIndex) {
    case kNotNowIndex:
      defaults.setObject(Date::date(), kStartDateKey);
      break;
    case kGoToStoreIndex:
      defaults.setBool(true, kUserDidRateKey);
      openAlertURL();
      break;
    case kDontAskAgainIndex:
      defaults.setBool(true, kBannedKey);
      break;
    default:
      break;
  }
  alert_.reset();
  isAlertActive_ = false;
}

void ReviewsAlert::testURL() const { openAlertURL(); }

void ReviewsAlert::openAlertURL() const {
  if (!alertURL_) {
    Log("No review link was set; nothing to open");
    return;
  }
  URLOpener::shared()->openURL(*alertURL_);
}

}  // namespace tavimo
