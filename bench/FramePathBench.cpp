// The real-time frame path (camera buffer -> working copy and backup -> effect -> image)
// with the do-nothing base effect, beside a plain memcpy of the same frame in the same run,
// so the path's cost reads as a multiple of one frame copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/capture/Capture.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

class BaseEffectDelegate : public CaptureProtocol {
 public:
  void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override {
    effect.processPixels(pixels, width, height, bytesPerRow);
  }
  void imageAvailable(const ImageRef& image) override { benchmark::DoNotOptimize(image.get()); }
  ImageProcessor effect{Size{480, 640}};
};

void BM_FramePath(benchmark::State& state) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  LogCapture quiet;
  auto frame = PixelBuffer::create(width, height);
  std::memset(frame->baseAddress(), 0x7F, frame->dataSize());
  const SampleBuffer sample(frame);
  Capture capture;
  BaseEffectDelegate delegate;
  capture.setDelegate(&delegate);
  capture.setFlipValue(kImageOrientationRight);
  capture.setShouldProcess(true);
  for (auto _ : state) capture.captureOutput(nullptr, sample, nullptr);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame->dataSize()));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
  std::vector<uint8_t> from(size, 0x7F);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(BM_FramePath)->Args({480, 360})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({480, 360})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavimo

BENCHMARK_MAIN();
