#pragma once

#include "platform/qt/SharingService.h"

namespace tavimo {

// "Copy Image": the picture as shown on the clipboard, as an image and as PNG data, so both
// image editors and programs that paste files take it. Finished at once.
class CopyImageService : public SharingService {
 public:
  QString title() const override { return QStringLiteral("Copy Image"); }
  QString iconPath() const override { return QStringLiteral(":/icons/share-copy.svg"); }
  void share(const ImageItem& item, QWidget* parent, Completion done) override;
};

}  // namespace tavimo
