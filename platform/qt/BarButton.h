#pragma once

#include <QTimer>

#include "platform/qt/FocusToolButton.h"

namespace tavimo {

class BarButtonItem;

// The widget a bar shows for one item: a flat tool button that Tab reaches (a click leaves
// the keyboard with the screen), named for screen readers, and that reports a right-click
// or a press held for half a second as the item's secondary action.
class BarButton : public FocusToolButton {
  Q_OBJECT

 public:
  BarButton(BarButtonItem* item, QWidget* parent);
  BarButtonItem* item() const { return item_; }

  static constexpr int kLongPressMilliseconds = 500;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  BarButtonItem* item_;
  QTimer longPress_;
  bool longPressFired_ = false;
};

}  // namespace tavimo
