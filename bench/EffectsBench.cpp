// Each of the nine effects on one frame, at the camera's size and at larger ones, and beside
// it in the same run the nearest OpenCV operation on the same frame (single-threaded), so an
// effect's cost reads as a ratio to a well-tuned library's:
//   X-Ray: bitwise_not; Black & White and Sepia: transform with the same matrix; Colors: a
//   saturating add; Pixels, Fingerprint, The Jitters and Bulge: a nearest-neighbour remap
//   with the very mapping the effect applies; Outline: grey, two Sobel passes, the gradient
//   magnitude against the threshold and the two colours.
//
// Effects work in place and their cost does not depend on the pixels, so every iteration
// processes the frame the previous one left.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#if TAVIMO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace tavimo {
namespace {

struct FrameSize {
  uint32_t width, height;
};
constexpr FrameSize kSizes[] = {{480, 360}, {640, 480}, {1280, 720}, {1920, 1080}};

// A colourful frame: gradients, flat patches and fine noise.
std::vector<uint8_t> makeFrame(uint32_t w, uint32_t h) {
  std::vector<uint8_t> f(size_t{w} * h * 4);
  uint32_t s = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &f[(size_t{y} * w + x) * 4];
      s = s * 1664525u + 1013904223u;
      const bool patch = ((x / 32) + (y / 32)) % 3 == 0;
      p[0] = patch ? 40 : static_cast<uint8_t>(x + (s >> 29));
      p[1] = patch ? 180 : static_cast<uint8_t>(y * 2);
      p[2] = patch ? 230 : static_cast<uint8_t>((x ^ y) + (s >> 30));
      p[3] = 255;
    }
  }
  return f;
}

void benchEffect(benchmark::State& state, size_t effect, FrameSize size) {
  LogCapture quiet;
  auto processor = makeEffect(effect, Size{});
  std::vector<uint8_t> frame = makeFrame(size.width, size.height);
  const uint32_t bytesPerRow = size.width * 4;
  processor->processPixels(frame.data(), size.width, size.height, bytesPerRow);  // tables and copies in place
  for (auto _ : state) {
    processor->processPixels(frame.data(), size.width, size.height, bytesPerRow);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * size.width * size.height);
}

#if TAVIMO_BENCH_OPENCV

// The mapping a displacement effect applies, as absolute source positions: the effect runs
// once over a frame whose every pixel holds its own index.
void effectMap(size_t effect, FrameSize size, cv::Mat& mapX, cv::Mat& mapY) {
  LogCapture quiet;
  const auto w = size.width;
  const auto h = size.height;
  std::vector<uint8_t> coded(size_t{w} * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) {
    coded[size_t{i} * 4] = static_cast<uint8_t>(i);
    coded[size_t{i} * 4 + 1] = static_cast<uint8_t>(i >> 8);
    coded[size_t{i} * 4 + 2] = static_cast<uint8_t>(i >> 16);
  }
  makeEffect(effect, Size{})->processPixels(coded.data(), w, h, w * 4);
  mapX.create(static_cast<int>(h), static_cast<int>(w), CV_32FC1);
  mapY.create(static_cast<int>(h), static_cast<int>(w), CV_32FC1);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &coded[(size_t{y} * w + x) * 4];
      const uint32_t i = p[0] | (p[1] << 8) | (p[2] << 16);
      const uint32_t sourceX = i % w;
      const uint32_t sourceY = i / w;
      mapX.at<float>(static_cast<int>(y), static_cast<int>(x)) = static_cast<float>(sourceX);
      mapY.at<float>(static_cast<int>(y), static_cast<int>(x)) = static_cast<float>(sourceY);
    }
  }
}

void benchOpenCv(benchmark::State& state, size_t effect, FrameSize size) {
  cv::setNumThreads(1);
  std::vector<uint8_t> bytes = makeFrame(size.width, size.height);
  const cv::Mat src(static_cast<int>(size.height), static_cast<int>(size.width), CV_8UC4, bytes.data());
  cv::Mat dst(src.size(), CV_8UC4);
  const std::string_view name = kEffectNames[effect].shortName;

  if (name == "xray") {
    for (auto _ : state) cv::bitwise_not(src, dst);
  } else if (name == "bw" || name == "sepia") {
    // Output rows blue, green, red, alpha over input columns blue, green, red, alpha.
    const cv::Matx44f grey(0.07f, 0.71f, 0.21f, 0, 0.07f, 0.71f, 0.21f, 0, 0.07f, 0.71f, 0.21f, 0, 0, 0, 0, 1);
    const cv::Matx44f sepia(0.131f, 0.534f, 0.272f, 0, 0.168f, 0.686f, 0.349f, 0, 0.189f, 0.769f, 0.393f, 0, 0, 0, 0,
                            1);
    const cv::Matx44f& m = name == "bw" ? grey : sepia;
    for (auto _ : state) cv::transform(src, dst, m);
  } else if (name == "colors") {
    const cv::Scalar amounts(50, 150, 150, 0);
    for (auto _ : state) cv::add(src, amounts, dst);
  } else if (name == "outline") {
    cv::Mat grey, gx, gy, magnitude, edges;
    const cv::Scalar background(255, 255, 255, 0), foreground(0, 0, 0, 0);
    for (auto _ : state) {
      cv::cvtColor(src, grey, cv::COLOR_BGRA2GRAY);
      cv::Sobel(grey, gx, CV_32F, 1, 0);
      cv::Sobel(grey, gy, CV_32F, 0, 1);
      cv::magnitude(gx, gy, magnitude);
      cv::compare(magnitude, 115.0, edges, cv::CMP_GT);
      dst.setTo(background);
      dst.setTo(foreground, edges);
    }
  } else {
    cv::Mat mapX, mapY;
    effectMap(effect, size, mapX, mapY);
    for (auto _ : state) cv::remap(src, dst, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT);
  }
  benchmark::DoNotOptimize(dst.data);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * size.width * size.height);
}

#endif

void registerAll() {
  UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
  // As the capture session does: row offsets for the camera's frames.
  ImageProcessor::initGlobalsWithSize(Size{480, 360});
  for (size_t e = 0; e < kEffectNames.size(); ++e) {
    for (const FrameSize size : kSizes) {
      std::string suffix("/");
      suffix.append(std::to_string(size.width)).append("x").append(std::to_string(size.height));
      const std::string name(kEffectNames[e].shortName);
      benchmark::RegisterBenchmark(std::string(name).append(suffix).c_str(), benchEffect, e, size)
          ->Unit(benchmark::kMicrosecond);
#if TAVIMO_BENCH_OPENCV
      std::string reference(name);
      reference.append("/opencv").append(suffix);
      benchmark::RegisterBenchmark(reference.c_str(), benchOpenCv, e, size)->Unit(benchmark::kMicrosecond);
#endif
    }
  }
}

}  // namespace
}  // namespace tavimo

int main(int argc, char** argv) {
  tavimo::registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
