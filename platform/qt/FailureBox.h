#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace tavimo {

// The app's message box for something that did not work: the title heads the box and names
// its window (which is how screen readers announce it), the plain words follow beneath.
// Window-modal, deletes itself when closed.
class FailureBox {
 public:
  static QMessageBox* show(QWidget* parent, const QString& title, const QString& text);
};

}  // namespace tavimo
