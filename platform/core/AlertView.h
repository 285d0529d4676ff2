#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavimo {

class AlertView;

// Told which button of an alert the user tapped.
class AlertViewDelegate {
 public:
  // alertView:clickedButtonAtIndex: — `alertView` is lent for the call only.
  virtual void clickedButtonAtIndex(AlertView& alertView, int buttonIndex) = 0;

 protected:
  ~AlertViewDelegate() = default;
};

// A modal alert: a title, a message and its buttons, the cancel button first (index 0) and
// the other buttons after it in the order given. The alert itself knows nothing of screens:
// show() hands it to the presenter installed at launch, which puts it on screen and reports
// the tap back through clickButtonAtIndex(). Main thread only.
class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  // Puts an alert on screen. It keeps the alert until the alert is answered.
  using Presenter = std::function<void(std::shared_ptr<AlertView> alert)>;

  // The platform's initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:. The
  // alert is shared between its creator and whatever shows it; the delegate is not owned.
  static std::shared_ptr<AlertView> create(std::string title, std::string message, AlertViewDelegate* delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles);

  // Makes `presenter` the one that shows alerts; an empty one restores the default, which
  // shows nothing and says so in one log line (a program without a screen).
  static void setPresenter(Presenter presenter);

  AlertView(const AlertView&) = delete;
  AlertView& operator=(const AlertView&) = delete;

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  AlertViewDelegate* delegate() const { return delegate_; }
  // 0 with a cancel button, -1 without.
  int cancelButtonIndex() const { return cancelButtonIndex_; }
  // Every button's title, by index.
  const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
  int numberOfButtons() const { return static_cast<int>(buttonTitles_.size()); }

  void show();
  // The user tapped the button at `buttonIndex`: the delegate hears of it. An alert is
  // answered once; a later report (a second tap racing the dismissal) is ignored.
  void clickButtonAtIndex(int buttonIndex);
  bool isAnswered() const { return answered_; }

 private:
  AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);

  std::string title_;
  std::string message_;
  AlertViewDelegate* delegate_;
  int cancelButtonIndex_;
  std::vector<std::string> buttonTitles_;
  bool answered_ = false;
};

}  // namespace tavimo
