#include "FocusToolButton.h"

#include <QKeyEvent>
#include <QPainter>

#include "platform/qt/FocusRing.h"

namespace tavimo {

FocusToolButton::FocusToolButton(QWidget* parent) : QToolButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setAutoRaise(true);
}

bool FocusToolButton::event(QEvent* event) {
  // The main screen binds Space (the shutter) as a shortcut; on a focused button it is the
  // button's press, as Return is.
  if (event->type() == QEvent::ShortcutOverride && FocusRing::isActivationKey(static_cast<QKeyEvent*>(event))) {
    event->accept();
    return true;
  }
  return QToolButton::event(event);
}

void FocusToolButton::keyPressEvent(QKeyEvent* event) {
  // Space presses through the button's own press and release; Return presses at once.
  if (FocusRing::isActivationKey(event) && event->key() != Qt::Key_Space) {
    event->accept();
    click();
    return;
  }
  QToolButton::keyPressEvent(event);
}

void FocusToolButton::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(this);
  FocusRing::paint(p, QRectF(rect()), 6.0);
}

}  // namespace tavimo
