/*
 * Opens a warning box without waiting for the answer. The returned pointer is valid only until the
 * user closes the box, so hold it no longer.
 */
#include "FailureBox.h"

#include <QMessageBox>
#include <QPushButton>

namespace tavimo {

QMessageBox* FailureBox::show(QWidget* parent, const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, parent ? parent->window() : nullptr);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  box->setInformativeText(text);
  box->button(QMessageBox::Ok)->setAccessibleName(box->button(QMessageBox::Ok)->text());
  box->open();
  return box;
}

}  // namespace tavimo
