#include "UprightPicture.h"

#include <QPainter>
#include <array>
#include <cmath>
#include <cstring>

#include "libyuv/cpu_id.h"
#include "libyuv/row.h"
#include "libyuv/scale_row.h"

namespace tavimo {
namespace {

// libyuv's row kernels, chosen once from the processor's flags: a blend of two rows by a
// fraction in 1/256ths (widths in bytes), and a row's filtered columns at 16.16 fixed-point
// steps (reads pixels x and x + 1).
using RowBlend = void (*)(uint8_t*, const uint8_t*, ptrdiff_t, int, int);
using ColumnFilter = void (*)(uint8_t*, const uint8_t*, int, int, int);

RowBlend rowBlend() {
  static const RowBlend blend = libyuv::TestCpuFlag(libyuv::kCpuHasAVX2)    ? libyuv::InterpolateRow_Any_AVX2
                                : libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) ? libyuv::InterpolateRow_Any_SSSE3
                                                                            : libyuv::InterpolateRow_C;
  return blend;
}

ColumnFilter columnFilter() {
  static const ColumnFilter filter =
      libyuv::TestCpuFlag(libyuv::kCpuHasSSSE3) ? libyuv::ScaleARGBFilterCols_SSSE3 : libyuv::ScaleARGBFilterCols_C;
  return filter;
}

// Source positions of a smooth scale from `from` to `to` pixels in 16.16 fixed point:
// pixel centres onto pixel centres, as the painter's smooth transform samples them.
struct Steps {
  int64_t step;
  int64_t first;
  Steps(int from, int to) : step((int64_t{from} << 16) / to), first(step / 2 - 32768) {}
  int64_t at(int i) const { return first + step * i; }
};

}  // namespace

// Each source row that is needed has its columns filtered once, into the slot of its
// parity, and each output row blends the two filtered rows around it. Positions before the
// first pixel centre or past the last take the edge pixel.
void smoothScale(const QImage& from, QImage& out, std::vector<uint8_t>& rows) {
  const int w = from.width();
  const int h = from.height();
  const int ow = out.width();
  const int oh = out.height();
  const Steps xs(w, ow);
  const Steps ys(h, oh);
  // Columns [left, right) read two neighbours inside the row; the others are an edge pixel.
  int left = 0;
  while (left < ow && xs.at(left) < 0) ++left;
  int right = left;
  while (right < ow && (xs.at(right) >> 16) < w - 1) ++right;
  const size_t rowBytes = size_t{4} * static_cast<size_t>(ow);
  const size_t slotBytes = rowBytes + 64;  // the filter may store a little past its last pair
  rows.resize(2 * slotBytes);
  std::array<int, 2> held{-1, -1};
  const ColumnFilter filter = columnFilter();
  const auto filtered = [&](int y) {
    uint8_t* slot = rows.data() + static_cast<size_t>(y & 1) * slotBytes;
    if (held[static_cast<size_t>(y & 1)] != y) {
      const uint8_t* src = from.constScanLine(y);
      for (int i = 0; i < left; ++i) std::memcpy(slot + size_t{4} * i, src, 4);
      if (right > left) {
        filter(slot + size_t{4} * left, src, right - left, static_cast<int>(xs.at(left)), static_cast<int>(xs.step));
      }
      for (int i = right; i < ow; ++i) std::memcpy(slot + size_t{4} * i, src + size_t{4} * (w - 1), 4);
      held[static_cast<size_t>(y & 1)] = y;
    }
    return slot;
  };
  const RowBlend blend = rowBlend();
  for (int j = 0; j < oh; ++j) {
    const int64_t y = std::max<int64_t>(ys.at(j), 0);
    const int y0 = std::min(static_cast<int>(y >> 16), h - 1);
    const int fraction = y0 < h - 1 ? static_cast<int>((y >> 8) & 255) : 0;
    const uint8_t* top = filtered(y0);
    if (fraction == 0) {
      std::memcpy(out.scanLine(j), top, rowBytes);
    } else {
      const uint8_t* bottom = filtered(y0 + 1);
      blend(out.scanLine(j), top, bottom - top, static_cast<int>(rowBytes), fraction);
    }
  }
}

void UprightPicture::setImage(ImageRef image) {
  image_ = std::move(image);
  stale_ = true;
  scaledStale_ = true;
  if (!image_) {
    upright_ = QImage();
    scaled_ = QImage();
  }
}

const QImage& UprightPicture::upright() {
  if (stale_ && image_) {
    const QSize size(static_cast<int>(image_->displayWidth()), static_cast<int>(image_->displayHeight()));
    if (upright_.size() != size) upright_ = QImage(size, QImage::Format_RGB32);
    // The fourth byte comes out 255, as Format_RGB32 promises: the stored one is not alpha
    // (Outline leaves it 0), and a scaler would otherwise blend it in as such.
    if (!upright_.isNull()) image_->copyUpright(upright_.bits(), static_cast<size_t>(upright_.bytesPerLine()));
    stale_ = false;
  }
  return upright_;
}

const QImage& UprightPicture::scaledTo(QSize size) {
  const QImage& picture = upright();
  if (scaled_.size() != size) {
    scaled_ = QImage(size, QImage::Format_RGB32);
    scaledStale_ = true;
  }
  if (scaledStale_ && !scaled_.isNull() && !picture.isNull()) {
    // On the painting thread, in one pass: the painter's own smooth transform spreads each
    // paint over worker threads, and waking them costs more than the scale.
    smoothScale(picture, scaled_, rows_);
    scaledStale_ = false;
  }
  return scaled_;
}

void UprightPicture::draw(QPainter& painter, const QRectF& target) {
  const QImage& picture = upright();
  if (picture.isNull()) return;
  // Points to device pixels, as this painter maps them (a widget rendered into an image of
  // another pixel ratio included); anything but a scale and a shift is left to the painter.
  const QTransform toDevice = painter.deviceTransform();
  if (toDevice.type() > QTransform::TxScale || toDevice.m11() <= 0 || toDevice.m22() <= 0) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, picture);
    return;
  }
  const QSize device(qRound(target.width() * toDevice.m11()), qRound(target.height() * toDevice.m22()));
  // At the picture's own size every pixel lands on one pixel: a plain copy. Scaled, the
  // picture is filtered once at the size shown, in device pixels, and copied from there.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  QImage shown = device == picture.size() ? picture : scaledTo(device);
  if (shown.isNull()) return;
  if (toDevice.m11() == 1.0 && toDevice.m22() == 1.0) {
    painter.drawImage(target.topLeft(), shown);
    return;
  }
  painter.drawImage(target, shown);  // device pixel for device pixel: an unfiltered copy
}

}  // namespace tavimo
