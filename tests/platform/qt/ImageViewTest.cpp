#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "platform/qt/ImageView.h"
#include "platform/qt/UprightPicture.h"
#include "tests/platform/qt/QtTestSupport.h"
#include "tests/platform/qt/SharingTestSupport.h"

namespace tavimo {
namespace {

// The stored pixels drawn through one transform that turns and scales at once, sampled by
// Qt's own smooth transform: the definition of the picture stretched over `size`.
QImage turnedAndScaledInOnePass(const Image& image, QSize size) {
  const QImage stored(image.bytes(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                      static_cast<qsizetype>(image.bytesPerRow()), QImage::Format_RGB32);
  const auto h = static_cast<qreal>(image.height());
  QTransform orientation;
  if (image.orientation() == kImageOrientationRight) orientation = QTransform(0, 1, -1, 0, h, 0);
  if (image.orientation() == kImageOrientationLeftMirrored) orientation = QTransform(0, 1, 1, 0, 0, 0);
  QImage out(size, QImage::Format_RGB32);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setTransform(orientation * QTransform::fromScale(qreal(size.width()) / image.displayWidth(),
                                                     qreal(size.height()) / image.displayHeight()));
  p.drawImage(QPointF(0, 0), stored.convertToFormat(QImage::Format_RGB32, Qt::NoOpaqueDetection));
  return out;
}

// Largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int j = 0; j < a.height(); ++j) {
    const auto* ra = a.constScanLine(j);
    const auto* rb = b.constScanLine(j);
    for (int i = 0; i < a.width() * 4; ++i) {
      if (i % 4 != 3) worst = std::max(worst, std::abs(ra[i] - rb[i]));
    }
  }
  return worst;
}

// A picture with gradients and sharp edges, stored in the sensor's layout.
ImageRef scene(int32_t orientation, uint32_t seed) {
  constexpr uint32_t kW = 480;
  constexpr uint32_t kH = 360;
  std::vector<uint8_t> pixels(size_t{kW} * kH * 4);
  for (uint32_t y = 0; y < kH; ++y) {
    for (uint32_t x = 0; x < kW; ++x) {
      uint8_t* p = pixels.data() + (size_t{y} * kW + x) * 4;
      p[0] = static_cast<uint8_t>(x + seed);
      p[1] = static_cast<uint8_t>(y * 3);
      p[2] = ((x / 7 + y / 5) & 1) != 0 ? 240 : 16;
      p[3] = 0;  // as Outline leaves it: not alpha
    }
  }
  return Image::create(pixels.data(), kW, kH, kW * 4, 1.0, orientation);
}

QImage shown(ImageView& view) { return view.grab().toImage().convertToFormat(QImage::Format_RGB32); }

TEST(ImageViewTest, ShowsThePictureUprightAtEverySize) {
  testing::qtApp();
  for (int32_t orientation : {kImageOrientationUp, kImageOrientationRight, kImageOrientationLeftMirrored}) {
    for (ImageRef image : {scene(orientation, 0), testing::noisyPicture(orientation)}) {
      const QSize own(static_cast<int>(image->displayWidth()), static_cast<int>(image->displayHeight()));
      for (QSize size : {own, own * 2, QSize(own.width() * 3 / 2, own.height() * 3 / 2), own / 2, QSize(301, 517)}) {
        SCOPED_TRACE(::testing::Message()
                     << "orientation " << orientation << " at " << size.width() << "x" << size.height());
        ImageView view;
        view.resize(size);
        view.setImage(image);
        const QImage picture = shown(view);
        ASSERT_EQ(picture.size(), size);
        if (size == own) {
          EXPECT_TRUE(testing::showsExactly(picture, *image));
        } else {
          // The same sample positions and the same bilinear weights, rounded to fewer bits
          // in one direction: the two agree to the last bits of each channel, not exactly.
          EXPECT_LE(largestDifference(picture, turnedAndScaledInOnePass(*image, size)), 4);
        }
      }
    }
  }
}

// On a screen of two device pixels per point the picture is filtered at the device size;
// a view half the picture's size in points shows it pixel for pixel.
TEST(ImageViewTest, DrawsInDevicePixels) {
  testing::qtApp();
  for (int32_t orientation : {kImageOrientationRight, kImageOrientationLeftMirrored}) {
    SCOPED_TRACE(orientation);
    const ImageRef image = testing::noisyPicture(orientation);
    const QSize own(static_cast<int>(image->displayWidth()), static_cast<int>(image->displayHeight()));
    for (QSize points : {own, own / 2}) {
      ImageView view;
      view.resize(points);
      view.setImage(image);
      QImage screen(points * 2, QImage::Format_RGB32);
      screen.setDevicePixelRatio(2);
      view.render(&screen);
      screen.setDevicePixelRatio(1);
      if (points * 2 == own) {
        EXPECT_TRUE(testing::showsExactly(screen, *image));
      } else {
        EXPECT_LE(largestDifference(screen, turnedAndScaledInOnePass(*image, points * 2)), 4);
      }
    }
  }
}

// A small picture of `w` x `h` stored pixels with every byte different from its neighbours,
// fourth byte 0 as Outline leaves it.
ImageRef tiny(uint32_t w, uint32_t h, int32_t orientation) {
  std::vector<uint8_t> pixels(size_t{w} * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(i * 37 + i / 5);
  return Image::create(pixels.data(), w, h, w * 4, 1.0, orientation);
}

QImage stretched(const Image& image, QSize size, VectorPaths vectors) {
  QImage out(size, QImage::Format_RGB32);
  out.fill(0);
  StretchScratch scratch;
  stretchShown(image, size, QRect(QPoint(0, 0), size), out.bits(), out.bytesPerLine(), scratch, vectors);
  return out;
}

// Each vector path this processor has, the widest it may take capped in turn.
constexpr std::array kVectorPaths{VectorPaths::Ssse3, VectorPaths::Avx2, VectorPaths::Avx512};

// The vector paths against the plain one, bit for bit, for every orientation, for pictures
// from one pixel up, scaled up, down, by odd factors and one axis only; a picture written as
// parts (as a clip splits it) is the same picture; every fourth byte is 255.
TEST(ImageViewTest, TheStretchIsOnePictureOnEveryPath) {
  for (int32_t orientation : {kImageOrientationUp, kImageOrientationRight, kImageOrientationLeftMirrored}) {
    for (ImageRef image : {tiny(1, 1, orientation), tiny(3, 2, orientation), tiny(9, 7, orientation),
                           testing::noisyPicture(orientation)}) {
      const QSize own(static_cast<int>(image->displayWidth()), static_cast<int>(image->displayHeight()));
      for (QSize size :
           {own, own * 2, own * 3 / 2 + QSize(1, 0), QSize(own.width(), own.height() * 2 + 1), (own + QSize(1, 1)) / 2,
            own * 4 / 3, own / 3, QSize(own.width() * 7 / 3 + 1, 5), QSize(1, 1), QSize(301, 517)}) {
        SCOPED_TRACE(::testing::Message() << "orientation " << orientation << ", " << own.width() << "x" << own.height()
                                          << " at " << size.width() << "x" << size.height());
        const QImage plain = stretched(*image, size, VectorPaths::None);
        for (const VectorPaths widest : kVectorPaths) {
          EXPECT_EQ(stretched(*image, size, widest), plain) << "vector paths up to " << static_cast<int>(widest);
        }
        bool opaque = true;
        for (int j = 0; j < size.height(); ++j) {
          for (int i = 0; i < size.width(); ++i) opaque = opaque && qAlpha(plain.pixel(i, j)) == 255;
        }
        EXPECT_TRUE(opaque);
        if (size == own) {
          EXPECT_TRUE(testing::showsExactly(plain, *image));
        }

        QImage parts(size, QImage::Format_RGB32);
        parts.fill(0);
        StretchScratch scratch;
        const int midX = size.width() / 3;
        const int midY = size.height() / 2;
        for (const QRect& part : {QRect(0, 0, midX, midY), QRect(midX, 0, size.width() - midX, midY),
                                  QRect(0, midY, size.width(), size.height() - midY)}) {
          if (part.isEmpty()) continue;
          stretchShown(*image, size, part, parts.scanLine(part.top()) + size_t{4} * static_cast<size_t>(part.left()),
                       parts.bytesPerLine(), scratch);
        }
        EXPECT_EQ(parts, plain);
      }
    }
  }
}

// A turned picture of a big camera's size takes another vector path than the camera's own
// sizes do, and a picture bigger than the caches on screen is written past them (here in
// rows that start off the vectors' grid); they too draw what the plain path draws. So does
// an unscaled turn whose sides are no multiple of the tiles it is turned in.
TEST(ImageViewTest, ABigPictureIsTheSamePictureOnEveryPath) {
  struct Case {
    int32_t orientation;
    QSize stored;
    QSize size;
  };
  for (const Case c :
       {Case{kImageOrientationRight, {1440, 1080}, {721, 958}},
        Case{kImageOrientationLeftMirrored, {1440, 1080}, {721, 958}},
        Case{kImageOrientationUp, {1440, 1080}, {2161, 1621}}, Case{kImageOrientationRight, {1440, 1080}, {1623, 2163}},
        Case{kImageOrientationRight, {1001, 763}, {763, 1001}},
        Case{kImageOrientationLeftMirrored, {1001, 763}, {763, 1001}}}) {
    SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << ", " << c.stored.width() << "x"
                                      << c.stored.height() << " stored, at " << c.size.width() << "x"
                                      << c.size.height());
    const ImageRef image = testing::noisyPicture(c.orientation, 3, static_cast<uint32_t>(c.stored.width()),
                                                 static_cast<uint32_t>(c.stored.height()));
    const QImage plain = stretched(*image, c.size, VectorPaths::None);
    for (const VectorPaths widest : kVectorPaths) {
      EXPECT_EQ(stretched(*image, c.size, widest), plain) << "vector paths up to " << static_cast<int>(widest);
    }
  }
}

// Drawn straight into an image in memory, the picture keeps to the painter's clip and
// offset: a view rendered into a larger image through a region (whose top left lands at
// the offset given) leaves every pixel outside that region as it was and shows inside what
// a grab shows.
TEST(ImageViewTest, DrawnIntoMemoryItKeepsToTheClip) {
  testing::qtApp();
  const ImageRef image = testing::noisyPicture(kImageOrientationRight);
  for (QSize size : {QSize(360, 480), QSize(480, 640)}) {
    SCOPED_TRACE(size.width());
    ImageView view;
    view.resize(size);
    view.setImage(image);
    const QImage grabbed = shown(view);
    const QRegion region = QRegion(QRect(10, 20, 100, 200)) + QRect(200, 300, 150, 170);
    const QPoint offset(7, 11);
    const QRgb marker = qRgb(1, 2, 3);
    QImage screen(size + QSize(20, 30), QImage::Format_RGB32);
    screen.fill(marker);
    view.render(&screen, offset, region);
    int wrong = 0;
    for (int y = 0; y < screen.height(); ++y) {
      for (int x = 0; x < screen.width(); ++x) {
        const QPoint p = QPoint(x, y) - offset + region.boundingRect().topLeft();
        const QRgb want = region.contains(p) ? grabbed.pixel(p) : marker;
        wrong += screen.pixel(x, y) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The picture is turned once per image and kept: a new image of the same size must replace
// it, and no image at all shows black.
TEST(ImageViewTest, ANewImageReplacesTheKeptPicture) {
  testing::qtApp();
  ImageView view;
  view.resize(360, 480);
  const ImageRef first = scene(kImageOrientationRight, 0);
  const ImageRef second = scene(kImageOrientationRight, 99);
  view.setImage(first);
  EXPECT_TRUE(testing::showsExactly(shown(view), *first));
  view.setImage(second);
  EXPECT_TRUE(testing::showsExactly(shown(view), *second));
  view.setImage(nullptr);
  const QImage black = shown(view);
  EXPECT_EQ(black.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(black.pixel(359, 479), qRgb(0, 0, 0));
  view.setImage(first);
  EXPECT_TRUE(testing::showsExactly(shown(view), *first));
}

}  // namespace
}  // namespace tavimo
