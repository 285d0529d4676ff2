// What the image view costs to put one camera picture on screen, at the camera's 480 x 640
// and at 1080 x 1440 (shown size, upright), drawn at its own size and at twice it: the turn
// upright, the draw, both through the view's own path, and a repaint of a kept picture.
// Beside them in the same run: a memcpy of the shown picture (every figure reads as a
// multiple of one), and the stored pixels turned and scaled by one smooth transform of the
// painter's.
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

// A picture as a camera delivers it: stored turned a quarter (`shownHeight` wide), busy
// enough that no draw is cheaper than a camera's picture would be.
ImageRef cameraPicture(int shownWidth, int shownHeight) {
  const auto w = static_cast<uint32_t>(shownHeight);
  const auto h = static_cast<uint32_t>(shownWidth);
  std::vector<uint8_t> pixels(size_t{w} * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return Image::create(pixels.data(), w, h, w * 4, 1.0, kImageOrientationRight);
}

struct Shown {
  int width;
  int height;
  int zoom;
  QSize size() const { return {width * zoom, height * zoom}; }
};

Shown shownOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))};
}

// The screen's backing store: the same format the window draws into.
QImage screenOf(const Shown& shown) { return {shown.size(), QImage::Format_RGB32}; }

void BM_MemcpyShownPicture(benchmark::State& state) {
  const Shown shown = shownOf(state);
  const size_t size =
      size_t{4} * static_cast<size_t>(shown.size().width()) * static_cast<size_t>(shown.size().height());
  std::vector<uint8_t> from(size, 0x7F);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
}

// The stored pixels under one transform that turns and scales, smooth when scaled.
void BM_TurnAndScaleInOneTransform(benchmark::State& state) {
  const Shown shown = shownOf(state);
  const ImageRef image = cameraPicture(shown.width, shown.height);
  const QImage stored(image->bytes(), static_cast<int>(image->width()), static_cast<int>(image->height()),
                      static_cast<qsizetype>(image->bytesPerRow()), QImage::Format_RGB32);
  QImage screen = screenOf(shown);
  const QTransform turn(0, 1, -1, 0, static_cast<qreal>(image->height()), 0);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform, shown.zoom != 1);
    p.setTransform(turn * QTransform::fromScale(shown.zoom, shown.zoom));
    p.drawImage(QPointF(0, 0), stored);
    p.end();
    benchmark::ClobberMemory();
  }
}

// The draw of a new picture already turned upright: a plain copy at its own size; scaled,
// the one filtering pass at the size shown and then the copy of that.
void BM_DrawUpright(benchmark::State& state) {
  const Shown shown = shownOf(state);
  const ImageRef image = cameraPicture(shown.width, shown.height);
  QImage upright(shown.width, shown.height, QImage::Format_RGB32);
  image->copyUpright(upright.bits(), static_cast<size_t>(upright.bytesPerLine()));
  QImage screen = screenOf(shown);
  QImage scaled(shown.size(), QImage::Format_RGB32);
  std::vector<uint8_t> rows;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    if (shown.zoom != 1) smoothScale(upright, scaled, rows);
    QPainter p(&screen);
    p.drawImage(QPointF(0, 0), shown.zoom != 1 ? scaled : upright);
    p.end();
    benchmark::ClobberMemory();
  }
}

// A paint of the same picture again (a page that slides, a window that is uncovered): the
// kept picture at the size shown, copied.
void BM_RepaintKeptPicture(benchmark::State& state) {
  const Shown shown = shownOf(state);
  UprightPicture picture;
  picture.setImage(cameraPicture(shown.width, shown.height));
  QImage screen = screenOf(shown);
  const QRectF target(QPointF(0, 0), QSizeF(shown.size()));
  {
    QPainter first(&screen);
    picture.draw(first, target);  // the turn and the scale, once
  }
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    QPainter p(&screen);
    picture.draw(p, target);
    p.end();
    benchmark::ClobberMemory();
  }
}

// The turn upright alone, once per new picture: the stored pixels into the kept picture.
void BM_TurnUpright(benchmark::State& state) {
  const Shown shown = shownOf(state);
  const ImageRef image = cameraPicture(shown.width, shown.height);
  QImage upright(shown.width, shown.height, QImage::Format_RGB32);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    image->copyUpright(upright.bits(), static_cast<size_t>(upright.bytesPerLine()));
    benchmark::ClobberMemory();
  }
}

// What a new camera picture costs the view in all, through the view's own path: the turn,
// then the draw.
void BM_TurnUprightThenDraw(benchmark::State& state) {
  const Shown shown = shownOf(state);
  const ImageRef image = cameraPicture(shown.width, shown.height);
  UprightPicture picture;
  QImage screen = screenOf(shown);
  const QRectF target(QPointF(0, 0), QSizeF(shown.size()));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    picture.setImage(image);
    QPainter p(&screen);
    picture.draw(p, target);
    p.end();
    benchmark::ClobberMemory();
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "zoom"});
  for (const auto& [w, h] : {std::pair{480, 640}, std::pair{1080, 1440}}) {
    for (int zoom : {1, 2}) b->Args({w, h, zoom});
  }
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(BM_MemcpyShownPicture)->Apply(sizes);
BENCHMARK(BM_TurnAndScaleInOneTransform)->Apply(sizes);
BENCHMARK(BM_TurnUpright)->Apply(sizes);
BENCHMARK(BM_DrawUpright)->Apply(sizes);
BENCHMARK(BM_TurnUprightThenDraw)->Apply(sizes);
BENCHMARK(BM_RepaintKeptPicture)->Apply(sizes);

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
