// What each camera source costs per frame to make one frame of each picture format: the
// demo scene drawn, webcam frames (YUYV, NV12, MJPEG) and the file camera's YUV420P video
// frames converted, cropped, scaled and, for the sensor's layout, turned. A memcpy of each
// output frame size runs in the same program, so every cost reads as a multiple of one copy
// of the frame it makes. The last argument is the format: 0 Standard (480 x 360), 1 Large
// (960 x 720), 2 Full portrait, 3 Full landscape, as the app asks for them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/camera/DemoCamera.h"
#include "platform/camera/DemoScene.h"
#include "platform/camera/FrameRequest.h"
#include "platform/camera/PixelBuffer.h"

#ifdef TAVIMO_BENCH_QT
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QVideoFrame>

#include "platform/qt/SensorFrameConverter.h"
#endif

namespace tavimo {
namespace {

FrameRequest requestNumbered(int64_t n) {
  switch (n) {
    case 1:
      return {{960, 720}, false, FrameLayout::Sensor};
    case 2:
      return {{1440, 1080}, true, FrameLayout::Sensor};
    case 3:
      return {{1440, 1080}, true, FrameLayout::AsFilmed};
    default:
      return {};
  }
}

void BM_MemcpyOutputFrame(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
  std::vector<uint8_t> from(size, 0x7F);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyOutputFrame)
    ->Args({480, 360})
    ->Args({960, 720})
    ->Args({1080, 810})
    ->Args({1440, 1080})
    ->Unit(benchmark::kMicrosecond);

// The demo scene at the frame sizes a camera is asked for; read it beside the memcpy of a
// frame of the same size.
void BM_DemoScene(benchmark::State& state) {
  auto frame = PixelBuffer::create(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  uint64_t k = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    DemoScene::render(k++, DemoScene::Variant::Back, *frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DemoScene)->Args({480, 360})->Args({960, 720})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

void BM_DemoSceneLandscape(benchmark::State& state) {
  auto frame = PixelBuffer::create(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  uint64_t k = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    DemoScene::renderLandscape(k++, DemoScene::Variant::Back, *frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DemoSceneLandscape)->Args({480, 360})->Args({960, 720})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

void BM_MemcpyFrameOfSize(benchmark::State& state) {
  const size_t size = size_t{4} * static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
  std::vector<uint8_t> from(size, 0x7F);
  std::vector<uint8_t> to(size);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyFrameOfSize)->Args({960, 720})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);

// The demo camera's frame for a format: the scene and its enlargement.
void BM_DemoCamera(benchmark::State& state) {
  const FrameRequest request = requestNumbered(state.range(0));
  auto frame =
      PixelBuffer::create(static_cast<uint32_t>(request.size.width), static_cast<uint32_t>(request.size.height));
  uint64_t k = 0;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    DemoCamera::renderFrame(k++, DemoScene::Variant::Back, request.layout, *frame);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DemoCamera)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

#ifdef TAVIMO_BENCH_QT
// A frame of `format` with a busy picture, so nothing is cheaper than a camera's would be.
QVideoFrame videoFrame(QVideoFrameFormat::PixelFormat format, int width, int height) {
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
  frame.map(QVideoFrame::WriteOnly);
  for (int plane = 0; plane < frame.planeCount(); ++plane) {
    uint8_t* bits = frame.bits(plane);
    for (int i = 0; i < frame.mappedBytes(plane); ++i) bits[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
  }
  frame.unmap();
  return frame;
}

QVideoFrame jpegFrame(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x & 255, y & 255, (x * y) & 255));
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  QVideoFrame frame(QVideoFrameFormat(QSize(width, height), QVideoFrameFormat::Format_Jpeg));
  frame.map(QVideoFrame::WriteOnly);
  std::memcpy(frame.bits(0), jpeg.constData(), static_cast<size_t>(jpeg.size()));
  frame.unmap();
  return frame;
}

void convertLoop(benchmark::State& state, const QVideoFrame& frame) {
  SensorFrameConverter converter(requestNumbered(state.range(2)));
  const VideoDimensions size = converter.frameSizeForPicture(frame.width(), frame.height());
  auto out = PixelBuffer::create(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the loop variable is the framework's
    if (!converter.convert(frame, *out)) state.SkipWithError("the frame was not converted");
    benchmark::ClobberMemory();
  }
}

void BM_WebcamYUYV(benchmark::State& state) {
  convertLoop(state, videoFrame(QVideoFrameFormat::Format_YUYV, static_cast<int>(state.range(0)),
                                static_cast<int>(state.range(1))));
}
void BM_WebcamNV12(benchmark::State& state) {
  convertLoop(state, videoFrame(QVideoFrameFormat::Format_NV12, static_cast<int>(state.range(0)),
                                static_cast<int>(state.range(1))));
}
void BM_WebcamMJPEG(benchmark::State& state) {
  convertLoop(state, jpegFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
void BM_FileYUV420P(benchmark::State& state) {
  convertLoop(state, videoFrame(QVideoFrameFormat::Format_YUV420P, static_cast<int>(state.range(0)),
                                static_cast<int>(state.range(1))));
}
BENCHMARK(BM_WebcamYUYV)
    ->Args({640, 480, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 3})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebcamNV12)
    ->Args({640, 480, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 3})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WebcamMJPEG)
    ->Args({640, 480, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 3})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileYUV420P)
    ->Args({640, 480, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 3})
    ->Args({1280, 720, 3})
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace tavimo

int main(int argc, char** argv) {
#ifdef TAVIMO_BENCH_QT
  QCoreApplication app(argc, argv);  // image format plugins (JPEG) are found through it
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
