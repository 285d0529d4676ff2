#pragma once

#include <QToolButton>

namespace tavimo {

// A flat tool button for the bars that Tab reaches but a click does not focus (the screen's
// keys stay with the screen). While it has the focus it shows the focus ring, and Space or
// Return presses it, before any shortcut of the screen around it.
class FocusToolButton : public QToolButton {
  Q_OBJECT

 public:
  explicit FocusToolButton(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavimo
