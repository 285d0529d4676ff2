#pragma once

#include "platform/qt/SharingService.h"

namespace tavimo {

// "Email...": a new message in the user's mail program through xdg-email, the title as its
// subject, the text as its body and the picture, saved to the pictures folder first (the
// mail program reads it after we are done), as its attachment. Listed only where xdg-email
// exists. Finished once the mail program was started, failed if it could not be.
class EmailService : public SharingService {
 public:
  QString title() const override { return QStringLiteral("Email..."); }
  QString iconPath() const override { return QStringLiteral(":/icons/share-mail.svg"); }
  bool isAvailable() const override;
  void share(const ImageItem& item, QWidget* parent, Completion done) override;

  static QString program();  // the path of xdg-email, or empty
};

}  // namespace tavimo
