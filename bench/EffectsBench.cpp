// Each of the nine effects on one frame at the camera's size and at larger ones, single-
// threaded and with the shared thread pool, beside a memcpy of the same frame and, when
// OpenCV is installed, the nearest OpenCV operation on the same frame (single-threaded and
// with OpenCV's own threads), all in one run:
//   X-Ray: bitwise_not; Black & White and Sepia: transform with the same matrix; Colors: a
//   saturating add; Pixels, Fingerprint, The Jitters and Bulge: a nearest-neighbour remap
//   with the very mapping the effect applies; Outline: grey, two Sobel passes, the gradient
//   magnitude against the threshold and the two colours.
// After the usual table it prints a summary: ms per frame, the ratio to the memcpy and to
// OpenCV, the one-time table cost of Fingerprint and Bulge (first frame less a later one),
// and the memory each effect object keeps.
//
// Effects work in place and their cost barely depends on the pixels, so every iteration
// processes the frame the previous one left. The machine may be shared: compare ratios
// from one run, and repeat a run when its memcpy figures look out of line.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/effects/EffectThreadPool.h"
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
  std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
constexpr FrameSize kSizes[] = {{480, 360},  {640, 480},  {720, 540},   {960, 720},
                                {1080, 810}, {1280, 720}, {1440, 1080}, {1920, 1080}};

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

void benchMemcpy(benchmark::State& state, FrameSize size) {
  const size_t bytes = size_t{size.width} * size.height * 4;
  std::vector<uint8_t> from = makeFrame(size.width, size.height);
  std::vector<uint8_t> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}

void benchEffect(benchmark::State& state, size_t effect, FrameSize size, bool threaded) {
  LogCapture quiet;
  auto processor = makeEffect(effect, Size{});
  std::vector<uint8_t> frame = makeFrame(size.width, size.height);
  const uint32_t bytesPerRow = size.width * 4;
  processor->processPixels(frame.data(), size.width, size.height, bytesPerRow);  // tables and copies in place
  std::optional<EffectThreadPool::SerialScope> serial;
  if (!threaded) serial.emplace();
  for (auto _ : state) {
    processor->processPixels(frame.data(), size.width, size.height, bytesPerRow);
    benchmark::ClobberMemory();
  }
  state.counters["tableBytes"] = static_cast<double>(processor->tableBytes());
}

// A new effect object's first frame: for Fingerprint and Bulge, the table and one frame.
void benchFirstFrame(benchmark::State& state, size_t effect, FrameSize size, bool threaded) {
  LogCapture quiet;
  std::vector<uint8_t> frame = makeFrame(size.width, size.height);
  std::optional<EffectThreadPool::SerialScope> serial;
  if (!threaded) serial.emplace();
  for (auto _ : state) {
    auto processor = makeEffect(effect, Size{});
    processor->processPixels(frame.data(), size.width, size.height, size.width * 4);
    benchmark::ClobberMemory();
  }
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
      mapX.at<float>(static_cast<int>(y), static_cast<int>(x)) = static_cast<float>(i % w);
      mapY.at<float>(static_cast<int>(y), static_cast<int>(x)) = static_cast<float>(i / w);
    }
  }
}

void benchOpenCv(benchmark::State& state, size_t effect, FrameSize size, bool threaded) {
  cv::setNumThreads(threaded ? -1 : 1);
  std::vector<uint8_t> bytes = makeFrame(size.width, size.height);
  const cv::Mat src(static_cast<int>(size.height), static_cast<int>(size.width), CV_8UC4, bytes.data());
  cv::Mat dst(src.size(), CV_8UC4);
  const std::string_view name = kEffects[effect]->name;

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
  cv::setNumThreads(1);
}

#endif

// Keeps every run's time per iteration for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does.
  CollectingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;  // registered in microseconds
      if (const auto it = run.counters.find("tableBytes"); it != run.counters.end()) {
        tableBytes[run.benchmark_name()] = static_cast<double>(it->second);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> milliseconds;
  std::map<std::string, double> tableBytes;
};

std::string key(std::string_view effect, std::string_view variant, const FrameSize& size) {
  std::string k(effect);
  k.append("/").append(variant).append("/").append(size.name());
  return k;
}

void registerAll() {
  for (const FrameSize& size : kSizes) {
    benchmark::RegisterBenchmark(key("memcpy", "frame", size).c_str(), benchMemcpy, size)
        ->Unit(benchmark::kMicrosecond);
  }
  for (size_t e = 0; e < kEffectCount; ++e) {
    const std::string_view name = kEffects[e]->name;
    for (const FrameSize& size : kSizes) {
      for (const bool threaded : {false, true}) {
        benchmark::RegisterBenchmark(key(name, threaded ? "threads" : "single", size).c_str(), benchEffect, e, size,
                                     threaded)
            ->Unit(benchmark::kMicrosecond);
#if TAVIMO_BENCH_OPENCV
        benchmark::RegisterBenchmark(key(name, threaded ? "opencv-threads" : "opencv-single", size).c_str(),
                                     benchOpenCv, e, size, threaded)
            ->Unit(benchmark::kMicrosecond);
#endif
      }
      if (name == "fingerprint" || name == "bulge") {
        for (const bool threaded : {false, true}) {
          benchmark::RegisterBenchmark(key(name, threaded ? "first-threads" : "first-single", size).c_str(),
                                       benchFirstFrame, e, size, threaded)
              ->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
}

void printSummary(const CollectingReporter& r) {
  auto at = [&](const std::string& k) {
    const auto it = r.milliseconds.find(k);
    return it == r.milliseconds.end() ? -1.0 : it->second;
  };
  std::printf("\nSummary: ms per frame; x memcpy = effect / memcpy of the same frame; x OpenCV = effect /\n");
  std::printf("the OpenCV operation with the same threading (below 1 is faster). %zu pool threads + caller.\n\n",
              EffectThreadPool::shared().workerCount());
  std::printf("%-12s %-10s %9s %9s %9s | %9s %9s %9s\n", "effect", "size", "single", "x memcpy", "x OpenCV", "threads",
              "x memcpy", "x OpenCV");
  for (const EffectDescriptor* effect : kEffects) {
    for (const FrameSize& size : kSizes) {
      const double copy = at(key("memcpy", "frame", size));
      const double single = at(key(effect->name, "single", size));
      const double threads = at(key(effect->name, "threads", size));
      const double cvSingle = at(key(effect->name, "opencv-single", size));
      const double cvThreads = at(key(effect->name, "opencv-threads", size));
      auto ratio = [](double a, double b) { return a > 0 && b > 0 ? a / b : -1.0; };
      auto cell = [](double v) {
        char text[32];
        if (v < 0) return std::string("-");
        std::snprintf(text, sizeof text, "%.3f", v);
        return std::string(text);
      };
      std::printf("%-12s %-10s %9s %9s %9s | %9s %9s %9s\n", std::string(effect->name).c_str(), size.name().c_str(),
                  cell(single).c_str(), cell(ratio(single, copy)).c_str(), cell(ratio(single, cvSingle)).c_str(),
                  cell(threads).c_str(), cell(ratio(threads, copy)).c_str(), cell(ratio(threads, cvThreads)).c_str());
    }
  }
  std::printf("\nOne-time tables (first frame of a new object less a later frame), ms:\n");
  std::printf("%-12s %-10s %9s %9s\n", "effect", "size", "single", "threads");
  for (const std::string_view name : {"fingerprint", "bulge"}) {
    for (const FrameSize& size : kSizes) {
      const double single = at(key(name, "first-single", size)) - at(key(name, "single", size));
      const double threads = at(key(name, "first-threads", size)) - at(key(name, "threads", size));
      std::printf("%-12s %-10s %9.3f %9.3f\n", std::string(name).c_str(), size.name().c_str(), single, threads);
    }
  }
  std::printf("\nMemory each effect object keeps between frames, bytes (and per pixel):\n");
  for (const EffectDescriptor* effect : kEffects) {
    for (const FrameSize& size : kSizes) {
      const auto it = r.tableBytes.find(key(effect->name, "single", size));
      if (it == r.tableBytes.end()) continue;
      std::printf("%-12s %-10s %12.0f %6.2f\n", std::string(effect->name).c_str(), size.name().c_str(), it->second,
                  it->second / (double(size.width) * size.height));
    }
  }
  std::printf("\nProcess-wide frame copies (one of bytesPerRow x height each, whatever the number of\n");
  std::printf("effect objects): the offset filters' (Pixels, Fingerprint, The Jitters, Bulge) and Outline's.\n");
  std::printf("Now %zu bytes for the filters'.\n", ImageProcessor::sharedSourceCopy().capacity());
}

}  // namespace
}  // namespace tavimo

int main(int argc, char** argv) {
  tavimo::UserDefaults::setStandardUserDefaults(tavimo::UserDefaults::inMemory());
  // As the capture session does: row offsets for the camera's frames.
  tavimo::ImageProcessor::initGlobalsWithSize(tavimo::Size{480, 360});
  tavimo::registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tavimo::CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tavimo::printSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
