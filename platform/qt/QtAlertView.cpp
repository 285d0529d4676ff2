#include "QtAlertView.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <vector>

namespace tavimo {

QMessageBox* QtAlertView::show(const std::shared_ptr<AlertView>& alert, QWidget* parent) {
  if (parent == nullptr) parent = QApplication::activeWindow();
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->setWindowTitle(QString::fromStdString(alert->title()));
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(alert->title()));
  box->setInformativeText(QString::fromStdString(alert->message()));

  // One role for every button: desktops order a box's buttons by role (the cancel button
  // first on some, last on others), and with a single role they keep the alert's order.
  std::vector<QPushButton*> buttons;
  for (const std::string& title : alert->buttonTitles()) {
    QPushButton* button = box->addButton(QString::fromStdString(title), QMessageBox::ActionRole);
    button->setAccessibleName(button->text());
    buttons.push_back(button);
  }
  if (alert->cancelButtonIndex() >= 0) {
    QPushButton* cancel = buttons[static_cast<size_t>(alert->cancelButtonIndex())];
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
  }

  // Ends with the box, which holds the alert until then. A box closed without a button
  // answers with the cancel button.
  QObject::connect(box, &QDialog::finished, box, [alert, box, buttons](int) {
    int index = alert->cancelButtonIndex();
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (box->clickedButton() == buttons[i]) index = static_cast<int>(i);
    }
    alert->clickButtonAtIndex(index);
  });
  box->show();
  return box;
}

AlertView::Presenter QtAlertView::presenter(QWidget* parent) {
  return [window = QPointer<QWidget>(parent)](const std::shared_ptr<AlertView>& alert) { show(alert, window.data()); };
}

}  // namespace tavimo
