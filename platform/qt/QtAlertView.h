#pragma once

#include <memory>

#include "platform/core/AlertView.h"

class QMessageBox;
class QWidget;

namespace tavimo {

// Shows AlertViews as modal message boxes. The window title and the main text are the
// alert's title, the message is the text beneath, and the buttons stand left to right in
// index order whatever the desktop's usual button order; each button's accessible name is
// its text. Escape, and closing the box, tap the cancel button. The box deletes itself once
// answered; until then it keeps the alert alive.
class QtAlertView {
 public:
  // Shows `alert` over `parent`'s window, or over the active window when there is no parent,
  // and returns at once; the tap reaches the alert from the event loop. The box is returned
  // for tests; it deletes itself when it closes.
  static QMessageBox* show(const std::shared_ptr<AlertView>& alert, QWidget* parent);

  // A presenter for AlertView::setPresenter that shows every alert over `parent` while it
  // exists, and over the active window after.
  static AlertView::Presenter presenter(QWidget* parent);
};

}  // namespace tavimo
