/*
 * Paints coloured test pictures into video frames and images, converts them with
 * SensorFrameConverter and checks the pixels that come out. Most tests follow one path: makeFrame
 * or makeImage stores the picture, convert crops, scales and turns it into a PixelBuffer, and
 * Image turns that upright again so that a few probe points can be compared within a tolerance.
 * The fixture's converter gives 480 x 360 frames with the picture lying on its side, so upright it
 * is 360 x 480. Two tests differ: one compares whole buffers byte for byte, and one feeds
 * malformed frames and expects a refusal.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <cstring>
#include <functional>

#include "platform/core/Image.h"
#include "platform/qt/SensorFrameConverter.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

using testing::Probe;
using testing::QuadrantPicture;
using testing::Rgb;

struct Yuv {
  int y, u, v;
};

// BT.601 with video range, as webcams deliver it.
Yuv toYuv(Rgb c) {
  const double r = c[0], g = c[1], b = c[2];
  // The sums are positive, so the extra 0.5 in 16.5 and 128.5 makes the cast round to the nearest
  // integer. Red (255, 0, 0) gives Y 82, U 90, V 240; white gives 235, 128, 128.
  return {static_cast<int>(16.5 + 0.257 * r + 0.504 * g + 0.098 * b),
          static_cast<int>(128.5 - 0.148 * r - 0.291 * g + 0.439 * b),
          static_cast<int>(128.5 + 0.439 * r - 0.368 * g - 0.071 * b)};
}

// Fills a frame of `format` so that stored pixel (x, y) shows `color(x, y)`.
QVideoFrame makeFrame(QVideoFrameFormat::PixelFormat format, int width, int height,
                      const std::function<Rgb(int, int)>& color) {
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
  // EXPECT and not ASSERT, because the fatal macros work only in functions that return void.
  EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
  // Gives the address of byte x in row y of plane p. Here x counts bytes, not pixels, and rows are
  // stepped by the plane's own stride, which may be wider than the picture.
  auto plane = [&](int p, int x, int y) { return frame.bits(p) + y * frame.bytesPerLine(p) + x; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = color(x, y);
      const Yuv yuv = toYuv(c);
      const auto Y = static_cast<uint8_t>(yuv.y);
      const auto U = static_cast<uint8_t>(yuv.u);
      const auto V = static_cast<uint8_t>(yuv.v);
      switch (format) {
        case QVideoFrameFormat::Format_YUYV: {
          // Two neighbouring pixels share four bytes, Y0 U Y1 V, so the pair starts at the even
          // pixel. For x = 5 the pair begins at byte 8, luma goes to byte 10, and U and V to 9 and
          // 11. Both pixels write the chroma, and the odd one's value stays.
          uint8_t* p = plane(0, (x & ~1) * 2, y);
          p[(x & 1) * 2] = Y;
          p[1] = U;
          p[3] = V;
          break;
        }
        case QVideoFrameFormat::Format_UYVY: {
          // The same pairs with the chroma first, U Y0 V Y1: for x = 5 the luma goes to byte 11.
          uint8_t* p = plane(0, (x & ~1) * 2, y);
          p[(x & 1) * 2 + 1] = Y;
          p[0] = U;
          p[2] = V;
          break;
        }
        case QVideoFrameFormat::Format_NV12:
          *plane(0, x, y) = Y;
          // One U, V byte pair serves a block of 2 x 2 pixels. Pixel (5, 3) writes bytes 4 and 5
          // of chroma row 1, and the last pixel written in a block decides its chroma.
          plane(1, x & ~1, y / 2)[0] = U;
          plane(1, x & ~1, y / 2)[1] = V;
          break;
        // The chroma lies in two planes of half the width and height: pixel (5, 3) writes sample 2
        // of row 1 in both.
        case QVideoFrameFormat::Format_YUV420P:
          *plane(0, x, y) = Y;
          *plane(1, x / 2, y / 2) = U;
          *plane(2, x / 2, y / 2) = V;
          break;
        case QVideoFrameFormat::Format_BGRA8888: {
          uint8_t* p = plane(0, x * 4, y);
          p[0] = static_cast<uint8_t>(c[2]);
          p[1] = static_cast<uint8_t>(c[1]);
          p[2] = static_cast<uint8_t>(c[0]);
          p[3] = 0;  // a camera frame comes out opaque whatever this byte says
          break;
        }
        default:
          // A format without a case fails the test here, so a picture that was never painted does
          // not pass for a converter error.
          ADD_FAILURE() << "no filler for format " << format;
          return frame;
      }
    }
  }
  // Ends the write mapping, so that the converter can map the frame for reading.
  frame.unmap();
  return frame;
}

// Each pixel keeps its full colour here, with no YUV rounding or shared chroma, which is why
// stills can be checked with a tighter tolerance.
QImage makeImage(int width, int height, const std::function<Rgb(int, int)>& color) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(color(x, y)[0], color(x, y)[1], color(x, y)[2]));
  return image;
}

// A frame as the capture object shows it for a back camera (upright, unmirrored) and for
// any other camera (upright, mirrored).
std::vector<uint8_t> shown(const PixelBuffer& frame, int32_t orientation) {
  ImageRef image =
      Image::create(frame.baseAddress(), frame.width(), frame.height(), frame.bytesPerRow(), 1.0, orientation);
  // The stored frame is 480 x 360; both orientations turn it by a quarter, which swaps width and
  // height.
  EXPECT_EQ(image->displayWidth(), 360u);
  EXPECT_EQ(image->displayHeight(), 480u);
  // Callers index the result as rows of 360 pixels of four bytes, without padding.
  return image->uprightPixels();
}

void expectQuadrants(const PixelBuffer& frame, int tolerance) {
  // The size comes first and is fatal, because the offsets below are computed from it.
  ASSERT_EQ(frame.width(), 480u);
  ASSERT_EQ(frame.height(), 360u);
  // Samples the alpha byte along a diagonal: rows 0, 37, 74 up to 333, in the column of the same
  // number. In row 37 that is byte 4 * 37 + 3 = 151.
  for (uint32_t y = 0; y < frame.height(); y += 37) {
    EXPECT_EQ(frame.baseAddress()[y * frame.bytesPerRow() + 4 * (y % 480) + 3], 255);
  }
  const std::vector<uint8_t> back = shown(frame, kImageOrientationRight);
  const std::vector<uint8_t> front = shown(frame, kImageOrientationLeftMirrored);
  for (const Probe& probe : testing::quadrantProbes()) {
    // Pixels are stored blue, green, red, alpha. Probe (90, 120) is pixel 120 * 360 + 90 = 43290,
    // so it starts at byte 173160.
    const uint8_t* b = back.data() + (probe.j * 360 + probe.i) * 4;
    EXPECT_TRUE(testing::near(b, probe.rgb, tolerance))
        << "back (" << probe.i << "," << probe.j << ") is " << int{b[2]} << "," << int{b[1]} << "," << int{b[0]};
    // The mirrored picture has the same row but the opposite column: probe (90, 120) is read at
    // (269, 120).
    const uint8_t* f = front.data() + (probe.j * 360 + (359 - probe.i)) * 4;
    EXPECT_TRUE(testing::near(f, probe.rgb, tolerance)) << "front, mirrored (" << probe.i << "," << probe.j << ")";
  }
}

class SensorFrameConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::qtApp(); }
  // Shared by all the frames a test converts, so changes of format and size between two frames are
  // exercised as well.
  SensorFrameConverter converter;
};

TEST_F(SensorFrameConverterTest, WebcamFormatsAreCroppedScaledAndTurnedIntoTheSensorLayout) {
  struct Case {
    QVideoFrameFormat::PixelFormat format;
    int width;
    int height;
  };
  const std::vector<Case> cases = {
      {QVideoFrameFormat::Format_YUYV, 640, 480},     {QVideoFrameFormat::Format_YUYV, 1280, 720},
      {QVideoFrameFormat::Format_UYVY, 640, 480},     {QVideoFrameFormat::Format_NV12, 640, 480},
      {QVideoFrameFormat::Format_NV12, 1280, 720},    {QVideoFrameFormat::Format_YUV420P, 1920, 1080},
      {QVideoFrameFormat::Format_YUV420P, 320, 240},  // smaller than the frame: scaled up
      {QVideoFrameFormat::Format_BGRA8888, 800, 600}, {QVideoFrameFormat::Format_YUV420P, 480, 800},  // portrait
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
    // The picture's own crop must agree with the converter's. For 1280 x 720 it is the middle 540
    // x 720; for the portrait 480 x 800 it is 480 x 640, with the black band above and below.
    const QuadrantPicture picture{c.width, c.height};
    QVideoFrame frame = makeFrame(c.format, c.width, c.height, [&](int x, int y) { return picture.at(x, y); });
    std::shared_ptr<PixelBuffer> out = converter.convert(frame);
    ASSERT_TRUE(out);
    // The tolerance of 12 out of 255 leaves room for YUV rounding and for blending when the
    // picture is scaled.
    expectQuadrants(*out, 12);
  }
}

// Four coloured quadrants in the centred region of the frame's upright shape, black
// around it, so a crop that keeps too much or too little shows at the picture's edges.
struct ShapedQuadrants {
  // The shape is a ratio of width to height, such as 3 to 4, not a size in pixels.
  int width, height, shapeW, shapeH;
  // Cross-multiplying tells without division whether the frame is wider than the shape, in which
  // case the sides are cut, and otherwise top and bottom. For 1920 x 1080 and 3:4, 7680 > 3240, so
  // the crop is 810 x 1080; for 4:3, 5760 > 4320 gives 1440 x 1080. The comparison is done in 64
  // bits so that it cannot overflow.
  int cropW() const { return int64_t{width} * shapeH > int64_t{height} * shapeW ? height * shapeW / shapeH : width; }
  int cropH() const { return int64_t{width} * shapeH > int64_t{height} * shapeW ? height : width * shapeH / shapeW; }
  // Static, so the same rule that paints the source also gives the expected colour at a probe in
  // the converted picture, which has another size.
  static Rgb quadrant(bool right, bool bottom) {
    if (!bottom) return right ? Rgb{0, 255, 0} : Rgb{255, 0, 0};
    return right ? Rgb{255, 255, 255} : Rgb{0, 0, 255};
  }
  Rgb at(int x, int y) const {
    const int left = (width - cropW()) / 2;
    const int top = (height - cropH()) / 2;
    if (x < left || x >= left + cropW() || y < top || y >= top + cropH()) return {0, 0, 0};
    return quadrant(x - left >= cropW() / 2, y - top >= cropH() / 2);
  }
};

// Every size and shape: the frame has the size the request gives for the source, and once
// shown as the capture object shows it (turned for the sensor's layout, as it is when
// filmed) it holds the centre of the source's picture in the frame's upright shape.
TEST_F(SensorFrameConverterTest, EveryRequestGivesItsFrameOfTheCentreOfThePicture) {
  const FrameRequest large{{960, 720}, false, FrameLayout::Sensor};
  const FrameRequest full{{1440, 1080}, true, FrameLayout::Sensor};
  const FrameRequest filmed{{480, 360}, false, FrameLayout::AsFilmed};
  const FrameRequest filmedLarge{{960, 720}, false, FrameLayout::AsFilmed};
  const FrameRequest filmedFull{{1440, 1080}, true, FrameLayout::AsFilmed};
  struct Case {
    FrameRequest request;
    QVideoFrameFormat::PixelFormat format;
    int width, height;
    VideoDimensions frame;
  };
  // Sensor frames hold the upright 3:4 crop on its side: 810 x 1080 from a 1920 x 1080 source
  // becomes 1080 x 810. AsFilmed frames keep the source's direction and are 4:3. Requests with
  // true stay at the size of the source's crop when it is smaller than asked, so 1280 x 720 gives
  // 960 x 720, while those with false are enlarged to the requested size.
  const Case cases[] = {
      {large, QVideoFrameFormat::Format_YUV420P, 1920, 1080, {960, 720}},
      {full, QVideoFrameFormat::Format_YUV420P, 1920, 1080, {1080, 810}},
      {full, QVideoFrameFormat::Format_NV12, 1280, 720, {720, 540}},
      {filmed, QVideoFrameFormat::Format_YUYV, 1280, 720, {480, 360}},
      {filmedLarge, QVideoFrameFormat::Format_YUYV, 640, 480, {960, 720}},        // enlarged
      {filmedFull, QVideoFrameFormat::Format_YUV420P, 1920, 1080, {1440, 1080}},  // cropped, not scaled
      {filmedFull, QVideoFrameFormat::Format_NV12, 1280, 720, {960, 720}},
      {filmedFull, QVideoFrameFormat::Format_BGRA8888, 800, 600, {800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " into " << c.frame.width << "x"
                                      << c.frame.height);
    const bool sensor = c.request.layout == FrameLayout::Sensor;
    const ShapedQuadrants picture{c.width, c.height, sensor ? 3 : 4, sensor ? 4 : 3};
    // The request is fixed when a converter is made, so the fixture's own converter cannot serve
    // here.
    SensorFrameConverter sized(c.request);
    std::shared_ptr<PixelBuffer> out =
        sized.convert(makeFrame(c.format, c.width, c.height, [&](int x, int y) { return picture.at(x, y); }));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width(), uint32_t(c.frame.width));
    ASSERT_EQ(out->height(), uint32_t(c.frame.height));
    ImageRef image = Image::create(out->baseAddress(), out->width(), out->height(), out->bytesPerRow(), 1.0,
                                   sensor ? kImageOrientationRight : kImageOrientationUp);
    const std::vector<uint8_t> shownPicture = image->uprightPixels();
    const int w = static_cast<int>(image->displayWidth());
    const int h = static_cast<int>(image->displayHeight());
    // Compares the ratio in whole numbers. A sensor frame of 1080 x 810 is shown as 810 x 1080,
    // and 810 * 4 equals 1080 * 3.
    EXPECT_EQ(w * (sensor ? 4 : 3), h * (sensor ? 3 : 4));
    // The quadrants' centres and the picture's edges, a few pixels in.
    const std::pair<int, int> probes[] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4},
        {2, h / 4},     {w - 3, h / 4},     {w / 4, 2},         {w / 4, h - 3}};
    // Probes in the middle of an edge are two pixels inside it, so a crop that keeps some of the
    // black band fails there, while the quadrant centres show a wrong turn or mirroring.
    for (const auto& [i, j] : probes) {
      const uint8_t* p = shownPicture.data() + (size_t(j) * w + i) * 4;
      EXPECT_TRUE(testing::near(p, ShapedQuadrants::quadrant(i >= w / 2, j >= h / 2), 12))
          << "(" << i << "," << j << ") is " << int{p[2]} << "," << int{p[1]} << "," << int{p[0]};
    }
  }
}

TEST_F(SensorFrameConverterTest, MjpegFramesAreDecoded) {
  const QuadrantPicture picture{640, 480};
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(makeImage(640, 480, [&](int x, int y) { return picture.at(x, y); }).save(&buffer, "JPEG", 95));
  QVideoFrame frame(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_Jpeg));
  ASSERT_TRUE(frame.map(QVideoFrame::WriteOnly));
  // The encoded picture has to fit in the mapped plane before it is copied there. It is normally
  // shorter than the plane, so the decoder also has to cope with bytes after its end.
  ASSERT_LE(jpeg.size(), frame.mappedBytes(0));
  std::memcpy(frame.bits(0), jpeg.constData(), static_cast<size_t>(jpeg.size()));
  frame.unmap();
  std::shared_ptr<PixelBuffer> out = converter.convert(frame);
  ASSERT_TRUE(out);
  expectQuadrants(*out, 12);
}

TEST_F(SensorFrameConverterTest, AFramesRotationIsAppliedBeforeTheCrop) {
  // Stored landscape, shown upright once turned a quarter turn clockwise.
  const QuadrantPicture upright{480, 640};
  // Works backwards from stored to upright: stored (x, y) takes the colour of upright (479 - y,
  // x). The stored bottom left corner (0, 479) therefore holds upright (0, 0), which a clockwise
  // quarter turn brings to the top left.
  QVideoFrame frame =
      makeFrame(QVideoFrameFormat::Format_YUV420P, 640, 480, [&](int x, int y) { return upright.at(479 - y, x); });
  // The angle is only a note on the frame; the stored pixels stay as they were painted.
  frame.setRotationAngle(QVideoFrame::Rotation90);
  std::shared_ptr<PixelBuffer> out = converter.convert(frame);
  ASSERT_TRUE(out);
  expectQuadrants(*out, 12);
}

// 4:2:0 frames are turned as planes before they are converted: the pixels must be exactly
// those of the frame converted first and turned after, for every layout of the chroma and
// every rotation, on a picture whose chroma changes from one 2 x 2 block to the next.
TEST_F(SensorFrameConverterTest, FourTwoZeroFramesTurnedAsPlanesGiveTheSamePixels) {
  using F = QVideoFrameFormat;
  for (const F::PixelFormat format : {F::Format_YUV420P, F::Format_YV12, F::Format_NV12, F::Format_NV21}) {
    for (const int rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(format)) + " turned " + std::to_string(rotation));
      const bool quarter = rotation % 180 != 0;
      const int w = quarter ? 480 : 640;  // stored so that the upright picture is 640 x 480
      const int h = quarter ? 640 : 480;
      const bool interleaved = format == F::Format_NV12 || format == F::Format_NV21;
      std::vector<uint8_t> luma(static_cast<size_t>(w) * h);
      // Both chroma channels together take half as many bytes as the luma: 153600 for 640 x 480,
      // or 76800 for each channel.
      std::vector<uint8_t> chroma(static_cast<size_t>(w) * h / 2);
      // The remainder keeps luma between 16 and 235, and chroma below between 40 and 219. The
      // uneven steps make neighbours differ, so a sample taken from the wrong place changes the
      // result.
      for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint8_t>(16 + (i * 37 + i / 7) % 220);
      for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<uint8_t>(40 + (i * 53 + i / 11) % 180);
      MappedVideoFrame yuv;
      yuv.format = format;
      yuv.width = w;
      yuv.height = h;
      yuv.rotation = rotation;
      // Planar formats have the second chroma channel halfway through the buffer, at half the
      // stride. Interleaved ones keep both channels in one plane with the full stride and leave
      // the third plane null. The frame borrows these vectors, which must outlive the conversions.
      yuv.planes = {luma.data(), chroma.data(), interleaved ? nullptr : chroma.data() + chroma.size() / 2};
      yuv.strides = {w, interleaved ? w : w / 2, interleaved ? 0 : w / 2};
      yuv.sizes = {luma.size(), interleaved ? chroma.size() : chroma.size() / 2, interleaved ? 0 : chroma.size() / 2};

      // The reference: the whole frame converted as stored, then turned and cropped as a
      // 32-bit picture.
      SensorFrameConverter asStored(FrameRequest{{w, h}, false, FrameLayout::AsFilmed});
      std::shared_ptr<PixelBuffer> bgra = PixelBuffer::create(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
      MappedVideoFrame unturned = yuv;
      // The turn is left out here and applied to the packed picture instead; otherwise the
      // reference would be turned twice.
      unturned.rotation = 0;
      ASSERT_TRUE(asStored.convert(unturned, *bgra));
      MappedVideoFrame packed;
      packed.format = F::Format_BGRX8888;
      packed.width = w;
      packed.height = h;
      packed.rotation = rotation;
      // The packed frame reads straight from the reference buffer, so that buffer has to stay
      // alive until the conversion below.
      packed.planes[0] = bgra->baseAddress();
      packed.strides[0] = static_cast<int>(bgra->bytesPerRow());
      packed.sizes[0] = bgra->dataSize();

      std::shared_ptr<PixelBuffer> want = PixelBuffer::create(480, 360);
      std::shared_ptr<PixelBuffer> got = PixelBuffer::create(480, 360);
      ASSERT_TRUE(converter.convert(packed, *want));
      ASSERT_TRUE(converter.convert(yuv, *got));
      EXPECT_EQ(std::memcmp(got->baseAddress(), want->baseAddress(), want->dataSize()), 0);
    }
  }
}

TEST_F(SensorFrameConverterTest, StillsAndFormatsWithoutADirectPathGoThroughAnImage) {
  const QuadrantPicture picture{1000, 700};
  auto out = PixelBuffer::create(480, 360);
  ASSERT_TRUE(converter.convert(makeImage(1000, 700, [&](int x, int y) { return picture.at(x, y); }), *out));
  // For 1000 x 700 the crop is the middle 525 x 700. No YUV step is involved, so a difference of 2
  // is enough.
  expectQuadrants(*out, 2);

  // AYUV has no direct path: the frame is turned into an image first.
  QVideoFrame ayuv(QVideoFrameFormat(QSize(640, 480), QVideoFrameFormat::Format_AYUV));
  ASSERT_TRUE(ayuv.map(QVideoFrame::WriteOnly));
  const QuadrantPicture p640{640, 480};
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const Yuv yuv = toYuv(p640.at(x, y));
      // Four bytes for each pixel, in the order alpha, Y, U, V, so no chroma is shared between
      // neighbours.
      uint8_t* px = ayuv.bits(0) + y * ayuv.bytesPerLine(0) + 4 * x;
      px[0] = 255;
      px[1] = static_cast<uint8_t>(yuv.y);
      px[2] = static_cast<uint8_t>(yuv.u);
      px[3] = static_cast<uint8_t>(yuv.v);
    }
  }
  ayuv.unmap();
  ASSERT_TRUE(converter.convert(ayuv, *out));
  expectQuadrants(*out, 16);
}

TEST_F(SensorFrameConverterTest, FramesThatDoNotHoldWhatTheyClaimAreRefused) {
  // Exactly 480 rows of 1280 bytes, with nothing to spare: taking one byte off the size already
  // leaves the last row short.
  std::vector<uint8_t> bytes(640 * 480 * 2, 0x80);
  MappedVideoFrame yuyv;
  yuyv.format = QVideoFrameFormat::Format_YUYV;
  yuyv.width = 640;
  yuyv.height = 480;
  yuyv.planes[0] = bytes.data();
  yuyv.strides[0] = 1280;
  yuyv.sizes[0] = bytes.size();
  auto out = PixelBuffer::create(480, 360);
  // The intact frame has to be accepted first, so that each refusal below can be put down to the
  // one thing changed.
  EXPECT_TRUE(converter.convert(yuyv, *out));

  // Each entry spoils one property of a fresh copy. A YUYV row of 640 pixels needs 1280 bytes, so
  // a stride of 1000 is too short, and the NV12 entry asks for a second plane that was never set.
  const std::vector<std::pair<const char*, std::function<void(MappedVideoFrame&)>>> broken = {
      {"a plane shorter than its rows", [](MappedVideoFrame& f) { f.sizes[0] -= 1; }},
      {"rows shorter than the width", [](MappedVideoFrame& f) { f.strides[0] = 1000; }},
      {"a missing plane", [](MappedVideoFrame& f) { f.planes[0] = nullptr; }},
      {"a missing chroma plane", [](MappedVideoFrame& f) { f.format = QVideoFrameFormat::Format_NV12; }},
      {"a frame of one pixel", [](MappedVideoFrame& f) { f.width = f.height = 1; }},
      {"a format without a direct path", [](MappedVideoFrame& f) { f.format = QVideoFrameFormat::Format_P010; }},
  };
  for (const auto& [name, breakIt] : broken) {
    SCOPED_TRACE(name);
    MappedVideoFrame f = yuyv;
    breakIt(f);
    // A known fill shows whether a refused conversion wrote to the output before it gave up.
    std::memset(out->baseAddress(), 7, out->dataSize());
    EXPECT_FALSE(converter.convert(f, *out));
    EXPECT_EQ(out->baseAddress()[out->dataSize() - 1], 7);  // untouched
  }
  // The same number of pixels with the sides swapped: the output must match in width and height,
  // not just in area.
  auto wrongSize = PixelBuffer::create(360, 480);
  EXPECT_FALSE(converter.convert(yuyv, *wrongSize));
  // An empty frame gives a null pointer.
  EXPECT_FALSE(converter.convert(QVideoFrame()));
}

}  // namespace
}  // namespace tavimo
