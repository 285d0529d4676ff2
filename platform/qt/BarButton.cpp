/*
 * Copies an item's name, tooltip, enabled state and icon or text into a tool button, then
 * registers the button with the item so that later changes reach it. Mouse input flows back the
 * other way: a left press starts the long-press timer if the item has a secondary action, and the
 * release stops it.
 */
#include "BarButton.h"

#include <QMouseEvent>

#include "platform/qt/BarButtonItem.h"

namespace tavimo {

BarButton::BarButton(BarButtonItem* item, QWidget* parent) : FocusToolButton(parent), item_(item) {
  setAccessibleName(item->accessibleName());
  setToolTip(item->toolTip());
  setEnabled(item->isEnabled());
  if (!item->icon().isNull()) {
    setIcon(item->icon());
    setIconSize(QSize(28, 28));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
  } else {
    setText(item->title().isEmpty() ? item->accessibleName() : item->title());
    setToolButtonStyle(Qt::ToolButtonTextOnly);
  }
  if (item->style() == BarButtonItem::Style::Done) {
    QFont f = font();
    f.setBold(true);
    setFont(f);
  }
  setMinimumSize(40, 36);
  connect(this, &QToolButton::clicked, this, [this] {
    // A long press already ran the secondary action; its release is not also a press.
    if (longPressFired_) {
      longPressFired_ = false;
      return;
    }
    item_->trigger();
  });
  longPress_.setSingleShot(true);
  longPress_.setInterval(kLongPressMilliseconds);
  connect(&longPress_, &QTimer::timeout, this, [this] {
    longPressFired_ = true;
    // Letting the button up keeps the release from counting as a click. A mouse move over it can
    // push it down again before the release, and longPressFired_ then swallows that click.
    setDown(false);
    item_->triggerSecondary();
  });
  item->setButton(this);
}

void BarButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && item_->hasSecondaryAction()) {
    item_->triggerSecondary();
    event->accept();
    return;
  }
  // A flag left over from an earlier hold would swallow this press.
  longPressFired_ = false;
  if (event->button() == Qt::LeftButton && item_->hasSecondaryAction()) longPress_.start();
  FocusToolButton::mousePressEvent(event);
}

void BarButton::mouseReleaseEvent(QMouseEvent* event) {
  longPress_.stop();
  FocusToolButton::mouseReleaseEvent(event);
  // The held press ended outside the button or was consumed: nothing more to do.
  if (longPressFired_ && !isDown()) longPressFired_ = false;
}

}  // namespace tavimo
