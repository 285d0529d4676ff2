// What the recorder's encoder costs per frame at the camera's frame size and two larger
// ones (960 x 720, 1440 x 1080; recorded upright, so 360 x 480 and so on), beside the
// demo scene drawn at the camera's size in the same run, so the cost reads as a multiple of
// making one frame. Every frame is offered until the recorder takes it, so the encoder
// never idles and never drops: the time per frame is its throughput.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/camera/DemoScene.h"
#include "platform/camera/PixelBuffer.h"
#include "platform/media/GstVideoRecorder.h"

namespace tavimo {
namespace {

void BM_DemoSceneFrame(benchmark::State& state) {
  auto frame = PixelBuffer::create(480, 360);
  uint64_t k = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    DemoScene::render(k++, DemoScene::Variant::Back, *frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DemoSceneFrame)->Unit(benchmark::kMillisecond);

// Demo frame k, enlarged to `factor` times its size by repeating pixels.
std::vector<uint8_t> scene(uint64_t k, uint32_t factor) {
  const uint32_t w = DemoScene::kUprightWidth;
  const uint32_t h = DemoScene::kUprightHeight;
  std::vector<uint8_t> small(size_t{w} * h * 4);
  DemoScene::renderUpright(k, DemoScene::Variant::Back, small.data(), w * 4);
  std::vector<uint8_t> big(small.size() * factor * factor);
  for (uint32_t y = 0; y < h * factor; ++y) {
    for (uint32_t x = 0; x < w * factor; ++x) {
      std::copy_n(&small[(size_t{y / factor} * w + x / factor) * 4], 4, &big[(size_t{y} * w * factor + x) * 4]);
    }
  }
  return big;
}

void BM_EncodeFrame(benchmark::State& state) {
  const auto factor = static_cast<uint32_t>(state.range(0));
  const uint32_t width = DemoScene::kUprightWidth * factor;
  const uint32_t height = DemoScene::kUprightHeight * factor;
  // A second of the demo scene in turn, so the encoder sees motion as from a camera.
  std::vector<std::vector<uint8_t>> frames;
  for (uint64_t k = 0; k < 30; ++k) frames.push_back(scene(k, factor));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tavimo-bench-" + std::to_string(::getpid()) + ".webm");
  media::GstVideoRecorder recorder;
  media::RecordingSettings settings;
  settings.path = path;
  settings.width = width;
  settings.height = height;
  std::string error;
  if (!recorder.start(settings, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  uint64_t n = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    const std::vector<uint8_t>& frame = frames[n % frames.size()];
    while (!recorder.appendFrame(frame.data(), width, height, width * 4, static_cast<double>(n) / 30)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ++n;
  }
  recorder.stop();
  std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeFrame)->Arg(1)->Arg(2)->Arg(3)->ArgName("x480x360")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavimo

BENCHMARK_MAIN();
