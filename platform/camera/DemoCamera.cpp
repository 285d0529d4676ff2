/*
 * Provides two cameras, back and front, whose pictures are drawn rather than filmed. openSource
 * makes a DemoSource, whose FramePacer calls back at the camera's frame rate; each callback turns
 * its due time into a frame number, draws that frame into a pooled buffer and hands it to the
 * sink. The number depends on the camera's epoch alone, so sources opened one after another
 * continue the same animation.
 */
#include "DemoCamera.h"

#include "platform/camera/CameraSource.h"
#include "platform/camera/FramePacer.h"
#include "platform/camera/PixelBufferPool.h"

namespace tavimo {
namespace {

class DemoSource final : public CameraSource {
 public:
  DemoSource(std::shared_ptr<const DemoCamera> camera, const FrameRequest& request)
      : camera_(std::move(camera)), request_(request) {}
  ~DemoSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    // A second start keeps the running pacer and the first sink.
    if (pacer_) return true;
    pacer_ = std::make_unique<FramePacer>(
        DemoCamera::kFramesPerSecond,
        [this, sink = std::move(sink)](std::chrono::steady_clock::time_point due) {
          const uint64_t k = camera_->frameNumberAt(due);
          // Two ticks can fall within the same thirtieth of a second; the repeat is skipped.
          if (hasDelivered_ && k == lastFrame_) return;
          // The scene writes every pixel, so a reused block needs no clearing.
          std::shared_ptr<PixelBuffer> frame =
              frames_.take(static_cast<uint32_t>(request_.size.width), static_cast<uint32_t>(request_.size.height));
          if (!frame) return;  // no memory this time; the next tick tries again
          DemoCamera::renderFrame(k, camera_->variant(), request_.layout, *frame);
          // The result is ignored: a frame the sink discards still counts as delivered and is not
          // drawn again.
          sink->deliverFrame(std::move(frame));
          lastFrame_ = k;
          hasDelivered_ = true;
        },
        "demo camera");
    return true;
  }

  // The pacer's callback uses this object through a raw pointer, which is why the destructor calls
  // stop as well.
  void stop() override { pacer_.reset(); }

 private:
  const std::shared_ptr<const DemoCamera> camera_;
  const FrameRequest request_;
  PixelBufferPool frames_;
  std::unique_ptr<FramePacer> pacer_;
  // Touched by the pacer's thread only.
  uint64_t lastFrame_ = 0;
  // Needed because 0 is a real frame number: without it, frame 0 would look like a repeat.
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
  // The source shares ownership of its camera, so the camera must itself be held by a shared_ptr,
  // as the provider's are.
  return std::make_unique<DemoSource>(std::static_pointer_cast<const DemoCamera>(shared_from_this()), request);
}

void DemoCamera::renderFrame(uint64_t frameNumber, DemoScene::Variant variant, FrameLayout layout, PixelBuffer& frame) {
  // Both draw themselves at any size: the portrait scene in the sensor's layout, the
  // landscape one upright as filmed.
  if (layout == FrameLayout::Sensor) {
    DemoScene::render(frameNumber, variant, frame);
  } else {
    DemoScene::renderLandscape(frameNumber, variant, frame);
  }
}

uint64_t DemoCamera::frameNumberAt(std::chrono::steady_clock::time_point time) const {
  // A time before the epoch would give a negative number, which cannot be converted to an unsigned
  // one.
  if (time <= epoch_) return 0;
  // Rounds down: 50 ms after the epoch is 1.5 frames, so frame 1 is shown.
  return static_cast<uint64_t>(std::chrono::duration<double>(time - epoch_).count() * kFramesPerSecond);
}

DemoCameraProvider::DemoCameraProvider()
    : cameras_{std::make_shared<DemoCamera>(DemoScene::Variant::Back),
               std::make_shared<DemoCamera>(DemoScene::Variant::Front)} {}

std::vector<std::shared_ptr<CaptureDevice>> DemoCameraProvider::cameras() { return cameras_; }

}  // namespace tavimo
