#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/AlertView.h"

namespace tavimo {

// The rate-this-application prompt: once the waiting period has passed since the first
// check, and unless the user has rated or refused for good, one check shows an alert that
// asks for a review. Its memory between launches is three preference keys:
// "reviewsAlertStartDate", "reviewsAlertBanned" and "userDidRate".
//
// One prompt exists for the whole process. It is made on first use and never destroyed:
// the constructor and destructor are private, so nothing else can make, copy or delete one.
// Everything but instance() and allocWithZone() runs on the main thread.
class ReviewsAlert final : public AlertViewDelegate {
 public:
  // The prompt, made on the first call. Calls racing on first use make exactly one.
  static ReviewsAlert* instance();
  // The class-level allocation: a new prompt, recorded as the instance, while none exists;
  // null once one does. instance() allocates through it.
  static ReviewsAlert* allocWithZone();
  // Copying yields the one prompt itself.
  ReviewsAlert* copyWithZone() const;

  ReviewsAlert(const ReviewsAlert&) = delete;
  ReviewsAlert& operator=(const ReviewsAlert&) = delete;

  // The review link that "Go to the App Store" opens; none until the launch sets it.
  const std::optional<std::string>& alertURL() const { return alertURL_; }
  void setAlertURL(std::optional<std::string> url) { alertURL_ = std::move(url); }

  // The check: shows the alert when it is due. Runs once per launch, after setAlertURL.
  void showReviewsAlert();

  // The waiting period. Despite the name it counts seconds: five days of 86400.
  static int32_t daysToWait() { return 432000; }
  // Seconds since the stored start date, truncated toward zero. Beyond the 32-bit range it
  // saturates (a start date far in the past reads as long overdue, one far in the future as
  // long to wait); with no start date, or a stored value that is no point in time, it is 0.
  int32_t daysPassed() const;

  // alertView:clickedButtonAtIndex: — 0 "Not now" restarts the wait, 1 "Go to the App Store"
  // records the rating and opens the review link, 2 "Don't ask again" refuses for good; any
  // other index stores nothing. The prompt then lets go of the alert.
  void clickedButtonAtIndex(AlertView& alertView, int buttonIndex) override;

  // Opens the review link as "Go to the App Store" does, leaving the preferences alone.
  void testURL() const;

  // True from the moment the alert is shown until one of its buttons is tapped.
  bool isAlertActive() const { return isAlertActive_; }

 private:
  ReviewsAlert() = default;
  ~ReviewsAlert() = default;

  void openAlertURL() const;

  bool isAlertActive_ = false;
  std::optional<std::string> alertURL_;
  std::shared_ptr<AlertView> alert_;  // owned while shown
};

}  // namespace tavimo
