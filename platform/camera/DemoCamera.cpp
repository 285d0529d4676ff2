#include "DemoCamera.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/camera/CameraSource.h"
#include "platform/camera/FramePacer.h"

namespace tavimo {
namespace {

constexpr uint32_t kBandColour = 0xFF181820;  // B, G, R, A as one little-endian word

// Nearest-neighbour enlargement of a `srcW` x `srcH` picture into the `dstW` x `dstH` block
// at `dst`. Rows that map to the same source row are copied, not sampled again.
void scaleNearest(const uint8_t* src, uint32_t srcBytesPerRow, uint32_t srcW, uint32_t srcH, uint8_t* dst,
                  uint32_t dstBytesPerRow, uint32_t dstW, uint32_t dstH) {
  thread_local std::vector<uint32_t> columns;
  columns.resize(dstW);
  for (uint32_t x = 0; x < dstW; ++x) columns[x] = static_cast<uint32_t>(uint64_t{x} * srcW / dstW);
  uint32_t previous = UINT32_MAX;
  const uint8_t* previousRow = nullptr;
  for (uint32_t y = 0; y < dstH; ++y) {
    const auto sy = static_cast<uint32_t>(uint64_t{y} * srcH / dstH);
    uint8_t* out = dst + size_t{y} * dstBytesPerRow;
    if (sy == previous) {
      std::memcpy(out, previousRow, size_t{dstW} * 4);
      continue;
    }
    const uint8_t* in = src + size_t{sy} * srcBytesPerRow;
    for (uint32_t x = 0; x < dstW; ++x) std::memcpy(out + size_t{x} * 4, in + size_t{columns[x]} * 4, 4);
    previous = sy;
    previousRow = out;
  }
}

void fillBand(uint8_t* row, uint32_t pixels) {
  for (uint32_t x = 0; x < pixels; ++x) std::memcpy(row + size_t{x} * 4, &kBandColour, 4);
}

class DemoSource final : public CameraSource {
 public:
  DemoSource(std::shared_ptr<const DemoCamera> camera, const FrameRequest& request)
      : camera_(std::move(camera)), request_(request) {}
  ~DemoSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    if (pacer_) return true;
    pacer_ = std::make_unique<FramePacer>(
        DemoCamera::kFramesPerSecond,
        [this, sink = std::move(sink)](std::chrono::steady_clock::time_point due) {
          const uint64_t k = camera_->frameNumberAt(due);
          if (hasDelivered_ && k == lastFrame_) return;
          std::shared_ptr<PixelBuffer> frame = PixelBuffer::create(static_cast<uint32_t>(request_.size.width),
                                                                   static_cast<uint32_t>(request_.size.height));
          if (!frame) return;  // no memory this time; the next tick tries again
          DemoCamera::renderFrame(k, camera_->variant(), request_.layout, *frame);
          sink->deliverFrame(std::move(frame));
          lastFrame_ = k;
          hasDelivered_ = true;
        },
        "demo camera");
    return true;
  }

  void stop() override { pacer_.reset(); }

 private:
  const std::shared_ptr<const DemoCamera> camera_;
  const FrameRequest request_;
  std::unique_ptr<FramePacer> pacer_;
  // Touched by the pacer's thread only.
  uint64_t lastFrame_ = 0;
  bool hasDelivered_ = false;
};

}  // namespace

DemoCamera::DemoCamera(DemoScene::Variant variant)
    : CaptureDevice(variant == DemoScene::Variant::Back ? "demo:back" : "demo:front",
                    variant == DemoScene::Variant::Back ? "Demo Camera (Back)" : "Demo Camera (Front)",
                    variant == DemoScene::Variant::Back ? CaptureDevicePosition::Back : CaptureDevicePosition::Front),
      variant_(variant),
      epoch_(std::chrono::steady_clock::now()) {}

std::unique_ptr<CameraSource> DemoCamera::openSource(const FrameRequest& request, std::string* error) {
  if (request.size.width < 2 || request.size.height < 2) {
    if (error != nullptr) *error = "no frame size was asked for";
    return nullptr;
  }
  return std::make_unique<DemoSource>(std::static_pointer_cast<const DemoCamera>(shared_from_this()), request);
}

void DemoCamera::renderFrame(uint64_t frameNumber, DemoScene::Variant variant, FrameLayout layout, PixelBuffer& frame) {
  uint8_t* out = frame.baseAddress();
  const uint32_t w = frame.width();
  const uint32_t h = frame.height();
  const uint32_t bytesPerRow = frame.bytesPerRow();
  if (out == nullptr || w == 0 || h == 0) return;
  if (layout == FrameLayout::Sensor) {
    DemoScene::render(frameNumber, variant, frame);  // the scene draws itself at any size
    return;
  }
  // As filmed, the upright scene is drawn at its own size and enlarged: one scratch picture
  // per thread, as a camera's frames are drawn on one thread.
  constexpr uint32_t kSceneW = DemoScene::kUprightWidth;
  constexpr uint32_t kSceneH = DemoScene::kUprightHeight;
  thread_local std::unique_ptr<uint8_t[]> scene(new uint8_t[size_t{kSceneW} * kSceneH * 4]);
  DemoScene::renderUpright(frameNumber, variant, scene.get(), kSceneW * 4);
  // The portrait scene at the frame's height, centred; the bands on either side are dark.
  const uint32_t sceneW = std::min(w, static_cast<uint32_t>(uint64_t{h} * kSceneW / kSceneH));
  const uint32_t left = (w - sceneW) / 2;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = out + size_t{y} * bytesPerRow;
    fillBand(row, left);
    fillBand(row + size_t{left + sceneW} * 4, w - left - sceneW);
  }
  scaleNearest(scene.get(), kSceneW * 4, kSceneW, kSceneH, out + size_t{left} * 4, bytesPerRow, sceneW, h);
}

uint64_t DemoCamera::frameNumberAt(std::chrono::steady_clock::time_point time) const {
  if (time <= epoch_) return 0;
  return static_cast<uint64_t>(std::chrono::duration<double>(time - epoch_).count() * kFramesPerSecond);
}

DemoCameraProvider::DemoCameraProvider()
    : cameras_{std::make_shared<DemoCamera>(DemoScene::Variant::Back),
               std::make_shared<DemoCamera>(DemoScene::Variant::Front)} {}

std::vector<std::shared_ptr<CaptureDevice>> DemoCameraProvider::cameras() { return cameras_; }

}  // namespace tavimo
