#include "UprightPicture.h"

#include <QPainter>
#include <cmath>

namespace tavimo {

void UprightPicture::setImage(ImageRef image) {
  image_ = std::move(image);
  stale_ = true;
  if (!image_) upright_ = QImage();
}

const QImage& UprightPicture::upright() {
  if (stale_ && image_) {
    const QSize size(static_cast<int>(image_->displayWidth()), static_cast<int>(image_->displayHeight()));
    if (upright_.size() != size) upright_ = QImage(size, QImage::Format_RGB32);
    // The fourth byte comes out 255, as Format_RGB32 promises: the stored one is not alpha
    // (Outline leaves it 0), and Qt's scalers would otherwise blend it in as such.
    if (!upright_.isNull()) image_->copyUpright(upright_.bits(), static_cast<size_t>(upright_.bytesPerLine()));
    stale_ = false;
  }
  return upright_;
}

void UprightPicture::draw(QPainter& painter, const QRectF& target) {
  const QImage& picture = upright();
  if (picture.isNull()) return;
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const qreal sx = target.width() * ratio / picture.width();
  const qreal sy = target.height() * ratio / picture.height();
  // At the picture's own size every pixel lands on one pixel; smoothing is only for scaling.
  const bool scaled = std::abs(sx - 1.0) > 1e-9 || std::abs(sy - 1.0) > 1e-9;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
  if (!scaled && ratio == 1.0) {
    painter.drawImage(target.topLeft(), picture);  // a plain blit
  } else {
    painter.drawImage(target, picture);
  }
}

}  // namespace tavimo
