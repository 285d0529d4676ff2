// The real-time frame path (camera buffer -> working copy, the buffer kept as the backup -> effect -> image)
// with the do-nothing base effect, beside a plain memcpy of the same frame in the same run,
// so the path's cost reads as a multiple of one frame copy. The program counts the heap
// allocations made while the path runs and reports them per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/capture/Capture.h"
#include "app/effects/ImageProcessor.h"
#include "app/effects/JitterProcessor.h"
#include "app/effects/MoireProcessor.h"
#include "app/effects/NegativeProcessor.h"
#include "app/effects/PixelateProcessor.h"
#include "app/effects/SobelProcessor.h"
#include "app/effects/SphereProcessor.h"
#include "platform/core/Log.h"

namespace {
std::atomic<long> gAllocations{0};
}  // namespace

// Every allocation of the program passes here, so the path's own can be counted. The
// replacements pair malloc with free throughout, which GCC cannot see across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size > 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size > 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tavimo {
namespace {

class BaseEffectDelegate : public CaptureProtocol {
 public:
  void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override {
    effect.processPixels(pixels, width, height, bytesPerRow);
  }
  // As the main screen does: the image is handed on and dropped a little later, so the
  // path never sees its last image still alive.
  void imageAvailable(const ImageRef& image) override { benchmark::DoNotOptimize(image.get()); }
  ImageProcessor effect{Size{480, 640}};
};

// An effect as the app runs it: written from the camera's block into the working copy in
// one pass, or (the delegate's default) the camera's pixels copied first and the effect run
// in place.
template <typename Effect>
class EffectDelegate : public BaseEffectDelegate {
 public:
  explicit EffectDelegate(bool fromCameraBlock) : fromCameraBlock_(fromCameraBlock) {}
  void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override {
    shown.processPixels(pixels, width, height, bytesPerRow);
  }
  void cameraPixelsAvailable(const uint8_t* camera, uint8_t* working, uint32_t width, uint32_t height,
                             uint32_t bytesPerRow) override {
    if (!fromCameraBlock_) return CaptureProtocol::cameraPixelsAvailable(camera, working, width, height, bytesPerRow);
    shown.processPixelsFrom(camera, working, width, height, bytesPerRow);
  }
  Effect shown{Size{480, 640}};

 private:
  bool fromCameraBlock_;
};

void runFramePath(benchmark::State& state, BaseEffectDelegate& delegate) {
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  LogCapture quiet;
  auto frame = PixelBuffer::create(width, height);
  std::memset(frame->baseAddress(), 0x7F, frame->dataSize());
  const SampleBuffer sample(frame);
  Capture capture;
  capture.setDelegate(&delegate);
  capture.setFlipValue(kImageOrientationRight);
  capture.setShouldProcess(true);
  capture.captureOutput(nullptr, sample, nullptr);  // the first frame makes the buffers
  const long before = gAllocations.load();
  for (auto _ : state) capture.captureOutput(nullptr, sample, nullptr);
  state.counters["allocationsPerFrame"] =
      static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame->dataSize()));
}

void BM_FramePath(benchmark::State& state) {
  BaseEffectDelegate delegate;
  runFramePath(state, delegate);
}

template <typename Effect>
void BM_FramePathCopiedFirst(benchmark::State& state) {
  EffectDelegate<Effect> delegate(false);
  runFramePath(state, delegate);
}

template <typename Effect>
void BM_FramePathFromCameraBlock(benchmark::State& state) {
  EffectDelegate<Effect> delegate(true);
  runFramePath(state, delegate);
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

// The picture sizes' frames (480 x 360, 960 x 720, 1440 x 1080) and a 1080p one.
void frameSizes(benchmark::internal::Benchmark* b) {
  b->Args({480, 360})->Args({960, 720})->Args({1440, 1080})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_FramePath)->Apply(frameSizes);
BENCHMARK(BM_FramePathCopiedFirst<NegativeProcessor>)->Name("BM_FramePathXRayCopiedFirst")->Apply(frameSizes);
BENCHMARK(BM_FramePathFromCameraBlock<NegativeProcessor>)->Name("BM_FramePathXRayFromCameraBlock")->Apply(frameSizes);
BENCHMARK(BM_FramePathCopiedFirst<SphereProcessor>)->Name("BM_FramePathBulgeCopiedFirst")->Apply(frameSizes);
BENCHMARK(BM_FramePathFromCameraBlock<SphereProcessor>)->Name("BM_FramePathBulgeFromCameraBlock")->Apply(frameSizes);
BENCHMARK(BM_FramePathCopiedFirst<PixelateProcessor>)->Name("BM_FramePathPixelsCopiedFirst")->Apply(frameSizes);
BENCHMARK(BM_FramePathFromCameraBlock<PixelateProcessor>)->Name("BM_FramePathPixelsFromCameraBlock")->Apply(frameSizes);
BENCHMARK(BM_FramePathCopiedFirst<SobelProcessor>)->Name("BM_FramePathOutlineCopiedFirst")->Apply(frameSizes);
BENCHMARK(BM_FramePathFromCameraBlock<SobelProcessor>)->Name("BM_FramePathOutlineFromCameraBlock")->Apply(frameSizes);
BENCHMARK(BM_FramePathCopiedFirst<MoireProcessor>)->Name("BM_FramePathFingerprintCopiedFirst")->Apply(frameSizes);
BENCHMARK(BM_FramePathFromCameraBlock<MoireProcessor>)
    ->Name("BM_FramePathFingerprintFromCameraBlock")
    ->Apply(frameSizes);
BENCHMARK(BM_FramePathCopiedFirst<JitterProcessor>)->Name("BM_FramePathJittersCopiedFirst")->Apply(frameSizes);
BENCHMARK(BM_FramePathFromCameraBlock<JitterProcessor>)->Name("BM_FramePathJittersFromCameraBlock")->Apply(frameSizes);
BENCHMARK(BM_Memcpy)->Apply(frameSizes);

}  // namespace
}  // namespace tavimo

BENCHMARK_MAIN();
