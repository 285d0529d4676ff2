#pragma once

#include "platform/qt/SharingService.h"

namespace tavimo {

// "Open in Image Viewer": the picture, saved to the pictures folder first, opened by the
// desktop's default program for it through xdg-open. Listed only where xdg-open exists.
// Finished once the viewer was started, failed if it could not be.
class OpenInViewerService : public SharingService {
 public:
  QString title() const override { return QStringLiteral("Open in Image Viewer"); }
  QString iconPath() const override { return QStringLiteral(":/icons/share-view.svg"); }
  bool isAvailable() const override;
  void share(const ImageItem& item, QWidget* parent, Completion done) override;

  static QString program();  // the path of xdg-open, or empty
};

}  // namespace tavimo
