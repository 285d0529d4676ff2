// What a shot costs before the share menu's picture is ready: the frozen frame turned upright
// into the picture every service receives (Save to Pictures, Copy Image, Save As...), at each
// picture size and orientation, beside one frame's time at 30 a second (33.3 ms) and a
// memcpy of the picture.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstring>
#include <vector>

#include "platform/core/Image.h"
#include "platform/qt/ImageItem.h"

namespace tavimo {
namespace {

// Arguments: the frame as the camera stores it (width, height) and its orientation.
ImageRef frameOf(const benchmark::State& state) {
  const auto w = static_cast<uint32_t>(state.range(0));
  const auto h = static_cast<uint32_t>(state.range(1));
  std::vector<uint8_t> pixels(size_t{w} * h * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
  return Image::create(pixels.data(), w, h, w * 4, 1.0, static_cast<int32_t>(state.range(2)));
}

void BM_SharePicture(benchmark::State& state) {
  const ImageItem item(frameOf(state), QStringLiteral("Funny Image"));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    QImage picture = item.picture();
    benchmark::DoNotOptimize(picture.constBits());
  }
}

void BM_MemcpyPicture(benchmark::State& state) {
  const size_t size = size_t{4} * static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<uint8_t> from(size, 0x7F);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
}

void sizes(benchmark::internal::Benchmark* b) {
  for (const auto& [w, h] : {std::pair{480, 360}, std::pair{960, 720}, std::pair{1440, 1080}}) {
    for (const int32_t orientation :
         {kImageOrientationRight, kImageOrientationLeftMirrored, kImageOrientationUp, kImageOrientationUpMirrored})
      b->Args({w, h, orientation});
  }
  b->ArgNames({"w", "h", "orientation"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SharePicture)->Apply(sizes);
BENCHMARK(BM_MemcpyPicture)->Apply(sizes);

}  // namespace
}  // namespace tavimo

int main(int argc, char** argv) {
  // QImage needs no display; the application object only keeps Qt's image code content.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
