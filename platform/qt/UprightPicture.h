#pragma once

#include <QImage>
#include <vector>

#include "platform/core/Image.h"

class QPainter;
class QRectF;

namespace tavimo {

// The picture of an Image as shown, turned upright once and kept for every later paint, so
// that a paint only scales, and at the picture's own size in device pixels only copies. The
// scaled picture is kept too, for paints of the same image at the same size.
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
  const QImage& scaledTo(QSize size);

  ImageRef image_;
  bool stale_ = false;
  QImage upright_;  // kept across images of the same size, so a new frame allocates nothing
  bool scaledStale_ = false;
  QImage scaled_;              // the upright picture at the size last drawn, in device pixels
  std::vector<uint8_t> rows_;  // two source rows, their columns filtered
};

// A bilinear scale of `from` over the whole of `out` (both Format_RGB32), pixel centres onto
// pixel centres as the painter's smooth transform samples them, in one pass on the calling
// thread. `rows` is scratch space, kept between calls so that a frame allocates nothing.
void smoothScale(const QImage& from, QImage& out, std::vector<uint8_t>& rows);

}  // namespace tavimo
