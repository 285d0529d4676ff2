/*
 * Keeps an alert's texts and buttons and carries it between two outside parties. show() passes the
 * alert to the process-wide presenter, and clickButtonAtIndex() passes the first answer on to the
 * delegate. The presenter slot has its own mutex, while the alert's own state has none.
 */
#include "AlertView.h"

#include <mutex>

#include "Log.h"

namespace tavimo {
namespace {

struct PresenterSlot {
  std::mutex mutex;
  AlertView::Presenter presenter;
};

PresenterSlot& slot() {
  static PresenterSlot s;
  return s;
}

}  // namespace

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message, AlertViewDelegate* delegate,
                                             std::optional<std::string> cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
  // The constructor is private, which rules out std::make_shared; shared ownership from the start
  // is what shared_from_this() relies on later.
  return std::shared_ptr<AlertView>(new AlertView(std::move(title), std::move(message), delegate,
                                                  std::move(cancelButtonTitle), std::move(otherButtonTitles)));
}

AlertView::AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)),
      message_(std::move(message)),
      delegate_(delegate),
      cancelButtonIndex_(cancelButtonTitle ? 0 : -1) {
  // The cancel title goes in first so that positions match the reported indexes: with a cancel
  // button the first other button is 1, without one it is 0.
  if (cancelButtonTitle) buttonTitles_.push_back(std::move(*cancelButtonTitle));
  for (std::string& t : otherButtonTitles) buttonTitles_.push_back(std::move(t));
}

void AlertView::setPresenter(Presenter presenter) {
  PresenterSlot& s = slot();
  std::lock_guard lock(s.mutex);
  s.presenter = std::move(presenter);
}

void AlertView::show() {
  Presenter presenter;
  {
    PresenterSlot& s = slot();
    std::lock_guard lock(s.mutex);
    // Copied so that the call below runs unlocked; a presenter may then call setPresenter() or
    // show another alert without deadlock.
    presenter = s.presenter;
  }
  if (!presenter) {
    Log("Alert \"%s\" not shown: no alert presenter is installed", title_.c_str());
    return;
  }
  presenter(shared_from_this());
}

void AlertView::clickButtonAtIndex(int buttonIndex) {
  if (answered_) return;
  // Set before the delegate runs, so a click reported from within its answer is ignored too.
  answered_ = true;
  // The delegate usually lets go of the alert while it answers; the alert must outlive the
  // call all the same.
  const std::shared_ptr<AlertView> keepAlive = shared_from_this();
  if (delegate_ != nullptr) delegate_->clickedButtonAtIndex(*this, buttonIndex);
}

}  // namespace tavimo
