#pragma once

#include <QFileDialog>
#include <QPointer>

#include "platform/qt/SharingService.h"

namespace tavimo {

// "Save As...": the picture as shown, into a file the user names in a file dialog, PNG or
// JPEG by the name's ending (a name with neither gets ".png"). Cancelled when the dialog is
// closed without a name.
class SaveAsService : public SharingService {
 public:
  QString title() const override { return QStringLiteral("Save As..."); }
  QString iconPath() const override { return QStringLiteral(":/icons/share-save-as.svg"); }
  void share(const ImageItem& item, QWidget* parent, Completion done) override;

  // The dialog while it is open; for tests.
  QFileDialog* dialog() const { return dialog_.data(); }

 private:
  QPointer<QFileDialog> dialog_;
};

}  // namespace tavimo
