#include "ImageView.h"

#include <QImage>
#include <QPainter>

namespace tavimo {

ImageView::ImageView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

ImageRef ImageView::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

void ImageView::setImage(ImageRef image) {
  {
    std::lock_guard lock(mutex_);
    if (image_ == image) return;
    image_ = image;
  }
  picture_.setImage(std::move(image));
  update();
}

void ImageView::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  if (!picture_.image()) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  picture_.draw(p, QRectF(rect()));
}

QImage uprightQImage(const Image& image) {
  // Built from the pixels as shown rather than by turning the wrapped bytes: their fourth
  // byte is not alpha (Outline leaves it 0), while Format_RGB32 promises 0xff there, and
  // QImage's general transform (the front camera's transpose) reads it as alpha.
  QImage picture(static_cast<int>(image.displayWidth()), static_cast<int>(image.displayHeight()), QImage::Format_RGB32);
  if (!picture.isNull()) image.copyUpright(picture.bits(), static_cast<size_t>(picture.bytesPerLine()));
  return picture;
}

}  // namespace tavimo
