/*
 * Bundles an image with its texts; picture() builds a new QImage on each call, carrying the texts
 * as they then stand.
 */
#include "ImageItem.h"

#include "platform/qt/ImageView.h"

namespace tavimo {

ImageItem::ImageItem(ImageRef image, QString title) : image_(std::move(image)), title_(std::move(title)) {}

QImage ImageItem::picture() const {
  if (!image_) return {};
  QImage picture = uprightQImage(*image_);
  picture.setText(QStringLiteral("Title"), title_);
  picture.setText(QStringLiteral("Description"), text_);
  return picture;
}

}  // namespace tavimo
