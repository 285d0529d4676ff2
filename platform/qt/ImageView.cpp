#include "ImageView.h"

#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

namespace tavimo {
namespace {

// Stored pixels wrapped without a copy: B, G, R and an ignored byte are Format_RGB32 in
// memory on a little-endian machine.
QImage wrap(const Image& image) {
  return QImage(image.bytes(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                static_cast<qsizetype>(image.bytesPerRow()), QImage::Format_RGB32);
}

// Maps stored coordinates to the upright picture's (see Image::storedPositionOfShown).
QTransform orientationTransform(const Image& image) {
  const auto h = static_cast<qreal>(image.height());
  switch (image.orientation()) {
    case kImageOrientationRight:  // shown (i, j) = stored (j, h - 1 - i): a quarter turn clockwise
      return QTransform(0, 1, -1, 0, h, 0);
    case kImageOrientationLeftMirrored:  // shown (i, j) = stored (j, i): the transpose
      return QTransform(0, 1, 1, 0, 0, 0);
    default:
      return {};
  }
}

}  // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

ImageRef ImageView::image() const {
  std::lock_guard lock(mutex_);
  return image_;
}

void ImageView::setImage(ImageRef image) {
  {
    std::lock_guard lock(mutex_);
    if (image_ == image) return;
    image_ = std::move(image);
  }
  update();
}

void ImageView::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  const ImageRef image = this->image();
  if (!image) {
    p.fillRect(rect(), Qt::black);
    return;
  }
  const qreal sx = static_cast<qreal>(width()) / image->displayWidth();
  const qreal sy = static_cast<qreal>(height()) / image->displayHeight();
  // At the picture's own size every pixel lands on one pixel; smoothing is only for scaling.
  const bool scaled = std::abs(sx * devicePixelRatioF() - 1.0) > 1e-9 || std::abs(sy * devicePixelRatioF() - 1.0) > 1e-9;
  p.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
  p.setTransform(orientationTransform(*image) * QTransform::fromScale(sx, sy));
  p.drawImage(QPointF(0, 0), wrap(*image));
}

QImage uprightQImage(const Image& image) {
  // Built from the pixels as shown rather than by turning the wrapped bytes: their fourth
  // byte is not alpha (Outline leaves it 0), while Format_RGB32 promises 0xff there, and
  // QImage's general transform (the front camera's transpose) reads it as alpha.
  const auto w = static_cast<int>(image.displayWidth());
  const auto h = static_cast<int>(image.displayHeight());
  const std::vector<uint8_t> upright = image.uprightPixels();
  QImage picture(w, h, QImage::Format_RGB32);
  const size_t rowBytes = size_t{image.displayWidth()} * 4;
  for (int j = 0; j < h; ++j) {
    std::memcpy(picture.scanLine(j), upright.data() + rowBytes * static_cast<size_t>(j), rowBytes);
  }
  return picture;
}

}  // namespace tavimo
