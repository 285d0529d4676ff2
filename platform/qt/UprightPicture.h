#pragma once

#include <QImage>

#include "platform/core/Image.h"

class QPainter;
class QRectF;

namespace tavimo {

// The picture of an Image as shown, turned upright once and kept for every later paint, so
// that a paint only scales, and at the picture's own size in device pixels only copies.
// Used on one thread (the one that paints).
class UprightPicture {
 public:
  // The next draw shows `image`; a null image lets the kept picture go.
  void setImage(ImageRef image);
  const ImageRef& image() const { return image_; }

  // Draws the picture stretched over `target` (logical coordinates of the painter's
  // device), smoothly only where it is scaled in device pixels.
  void draw(QPainter& painter, const QRectF& target);

 private:
  const QImage& upright();

  ImageRef image_;
  bool stale_ = false;
  QImage upright_;  // kept across images of the same size, so a new frame allocates nothing
};

}  // namespace tavimo
