// What the image view costs to put one new camera picture on screen: from the stored pixels
// (turned a quarter for a portrait picture, as the sensor delivers it, or as filmed for a
// landscape one) to the window's pixels, at the picture's own size, at twice it, and at the
// sizes a full screen gives (a non-integer scale), on the widest vector paths the processor
// has and on those up to AVX2. Beside them in the same run: a memcpy of the shown picture
// (every figure reads as a multiple of one) and the same picture drawn by one smooth
// transform of the painter's, turn and scale at once.
//
// Run it pinned to one core (taskset -c N): Qt spreads large draws over its own threads,
// and on one core the time measured is all the work there is.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <vector>

#include "platform/core/Image.h"
#include "platform/qt/UprightPicture.h"

namespace tavimo {
namespace {

// A picture as a camera delivers it, `shownWidth` x `shownHeight` once shown, busy enough
// that no draw is cheaper than a camera's picture would be.
ImageRef cameraPicture(int shownWidth, int shownHeight, int32_t orientation) {
  const bool turned = orientation != kImageOrientationUp;
  const auto w = static_cast<uint32_t>(turned ? shownHeight : shownWidth);
  const auto h = static_cast<uint32_t>(turned ? shownWidth : shownHeight);
  std::vector<uint8_t> pixels(size_t{w} * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return Image::create(pixels.data(), w, h, w * 4, 1.0, orientation);
}

// Arguments: the picture as shown, the size it is drawn at on screen, its orientation.
struct Case {
  int width;
  int height;
  QSize screen;
  int32_t orientation;
};

Case caseOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
          QSize(static_cast<int>(state.range(2)), static_cast<int>(state.range(3))),
          static_cast<int32_t>(state.range(4))};
}

// The window's backing store: the same format the window draws into.
QImage screenOf(const Case& c) { return {c.screen, QImage::Format_RGB32}; }

void BM_MemcpyShownPicture(benchmark::State& state) {
  const Case c = caseOf(state);
  const size_t size = size_t{4} * static_cast<size_t>(c.screen.width()) * static_cast<size_t>(c.screen.height());
  std::vector<uint8_t> from(size, 0x7F);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
}

// A new picture through the view's own path, as a paint event draws it into the window.
void BM_DrawNewPicture(benchmark::State& state) {
  const Case c = caseOf(state);
  const ImageRef image = cameraPicture(c.width, c.height, c.orientation);
  UprightPicture picture;
  QImage screen = screenOf(c);
  const QRectF target(QPointF(0, 0), QSizeF(c.screen));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    picture.setImage(image);
    QPainter p(&screen);
    picture.draw(p, target);
    p.end();
    benchmark::ClobberMemory();
  }
}

// The stretch the draw makes, capped at the vector paths of a processor without AVX-512, as
// most desktops have: the figure such a machine would give beside the one of this machine.
void BM_DrawNewPictureUpToAvx2(benchmark::State& state) {
  const Case c = caseOf(state);
  const ImageRef image = cameraPicture(c.width, c.height, c.orientation);
  QImage screen = screenOf(c);
  StretchScratch scratch;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    stretchShown(*image, c.screen, QRect(QPoint(0, 0), c.screen), screen.bits(), screen.bytesPerLine(), scratch,
                 VectorPaths::Avx2);
    benchmark::ClobberMemory();
  }
}

// The same through a device the view cannot write into (a pixmap, as a grab paints): the
// stretch into the kept picture, then the painter's copy of it.
void BM_DrawNewPictureThroughKeptCopy(benchmark::State& state) {
  const Case c = caseOf(state);
  const ImageRef image = cameraPicture(c.width, c.height, c.orientation);
  UprightPicture picture;
  QImage screen = screenOf(c);
  QImage kept(c.screen, QImage::Format_RGB32);
  StretchScratch scratch;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    stretchShown(*image, c.screen, QRect(QPoint(0, 0), c.screen), kept.bits(), kept.bytesPerLine(), scratch);
    QPainter p(&screen);
    p.drawImage(QPointF(0, 0), kept);
    p.end();
    benchmark::ClobberMemory();
  }
}

// The stored pixels under one transform of the painter's that turns and scales, smooth
// when scaled.
void BM_TurnAndScaleInOneTransform(benchmark::State& state) {
  const Case c = caseOf(state);
  const ImageRef image = cameraPicture(c.width, c.height, c.orientation);
  const QImage stored(image->bytes(), static_cast<int>(image->width()), static_cast<int>(image->height()),
                      static_cast<qsizetype>(image->bytesPerRow()), QImage::Format_RGB32);
  QImage screen = screenOf(c);
  const QTransform turn = c.orientation == kImageOrientationRight
                              ? QTransform(0, 1, -1, 0, static_cast<qreal>(image->height()), 0)
                              : QTransform();
  const QTransform scale = QTransform::fromScale(static_cast<qreal>(c.screen.width()) / c.width,
                                                 static_cast<qreal>(c.screen.height()) / c.height);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform, c.screen != QSize(c.width, c.height));
    p.setTransform(turn * scale);
    p.drawImage(QPointF(0, 0), stored);
    p.end();
    benchmark::ClobberMemory();
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "sw", "sh", "orient"});
  struct Shown {
    int w, h;
    int32_t orientation;
  };
  // Portrait pictures arrive turned a quarter; a landscape one as filmed.
  for (const Shown s : {Shown{480, 640, kImageOrientationRight}, Shown{1080, 1440, kImageOrientationRight},
                        Shown{1440, 1080, kImageOrientationUp}}) {
    for (int zoom : {1, 2}) b->Args({s.w, s.h, s.w * zoom, s.h * zoom, s.orientation});
  }
  b->Args({480, 640, 1080, 1440, kImageOrientationRight});  // a phone-sized picture on a full screen
  b->Args({1440, 1080, 1920, 1440, kImageOrientationUp});   // a full-size landscape picture on one
  b->Args({360, 480, 480, 640, kImageOrientationRight});    // the camera's picture in the default window
  b->Args({360, 480, 480, 640, kImageOrientationLeftMirrored});
  b->Args({1440, 1080, 640, 480, kImageOrientationUp});    // Full landscape in the default window
  b->Args({810, 1080, 480, 640, kImageOrientationRight});  // Full portrait in the default window
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_MemcpyShownPicture)->Apply(sizes);
BENCHMARK(BM_DrawNewPicture)->Apply(sizes);
BENCHMARK(BM_DrawNewPictureUpToAvx2)->Apply(sizes);
BENCHMARK(BM_DrawNewPictureThroughKeptCopy)->Apply(sizes);
BENCHMARK(BM_TurnAndScaleInOneTransform)->Apply(sizes);

}  // namespace
}  // namespace tavimo

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the raster engine's helpers, as in the app
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
