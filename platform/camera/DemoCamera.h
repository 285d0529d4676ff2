#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/DemoScene.h"
#include "platform/camera/FrameRequest.h"

namespace tavimo {

// A camera that films the demo scene at 30 frames a second. Its animation runs on from the
// camera's creation, so stopping and restarting a session does not rewind it. It films at
// any size: a request's bound is what it gives.
class DemoCamera : public CaptureDevice {
 public:
  static constexpr double kFramesPerSecond = 30.0;

  explicit DemoCamera(DemoScene::Variant variant);
  VideoDimensions frameDimensionsFor(const FrameRequest& request) const override { return request.size; }
  std::unique_ptr<CameraSource> openSource(const FrameRequest& request, std::string* error) override;

  // Frame `frameNumber` as the camera delivers it into `frame`, whose size is the frame's:
  // in the sensor's layout the portrait scene, as filmed the landscape scene, each filling it.
  static void renderFrame(uint64_t frameNumber, DemoScene::Variant variant, FrameLayout layout, PixelBuffer& frame);

  DemoScene::Variant variant() const { return variant_; }
  // The frame number the camera shows at `time`.
  uint64_t frameNumberAt(std::chrono::steady_clock::time_point time) const;

 private:
  DemoScene::Variant variant_;
  std::chrono::steady_clock::time_point epoch_;
};

// "Demo Camera (Back)" (position back) and "Demo Camera (Front)" (position front), listed in
// that order.
class DemoCameraProvider : public CameraProvider {
 public:
  DemoCameraProvider();
  std::vector<std::shared_ptr<CaptureDevice>> cameras() override;

 private:
  std::vector<std::shared_ptr<CaptureDevice>> cameras_;
};

}  // namespace tavimo
