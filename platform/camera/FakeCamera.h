#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CameraSource.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/FrameRequest.h"

namespace tavimo {

// A camera driven by its caller, for tests: it delivers exactly the frames pushed into it,
// on the pushing thread, and can refuse to open or be unplugged on demand. Like a real
// camera it serves one session at a time unless told otherwise.
class FakeCamera : public CaptureDevice {
 public:
  static std::shared_ptr<FakeCamera> make(std::string uniqueID, CaptureDevicePosition position,
                                          VideoDimensions frameSize = kMediumPresetDimensions);
  FakeCamera(std::string uniqueID, std::string localizedName, CaptureDevicePosition position,
             VideoDimensions frameSize);
  ~FakeCamera() override;

  VideoDimensions frameDimensions() const override { return frameSize_; }
  // Replaces the default single video port.
  void setInputPorts(std::vector<std::shared_ptr<CaptureInputPort>> ports);
  std::vector<std::shared_ptr<CaptureInputPort>> inputPorts(const FrameRequest& request) const override;

  // While the reason is not empty, openSource fails with it.
  void setOpenError(std::string reason);
  // With exclusive (the default) a second source cannot be opened while one is alive.
  void setExclusive(bool exclusive);
  // Runs inside start(), once frames can be pushed: a hook to push frames mid-setup.
  void setStartHook(std::function<void()> hook);

  bool isConnected() const override;
  // Disconnects the camera; a running source ends on its own, as an unplugged camera does.
  void unplug();
  std::unique_ptr<CameraSource> openSource(const FrameRequest& request, std::string* error) override;

  // A frame of the camera's size whose pixel (x, y) is patternPixel(x, y, seed).
  std::shared_ptr<PixelBuffer> makeFrame(uint8_t seed, uint32_t bytesPerRow = 0) const;
  static std::shared_ptr<PixelBuffer> patternFrame(uint32_t width, uint32_t height, uint8_t seed,
                                                   uint32_t bytesPerRow = 0);
  // B, G, R of pattern pixel (x, y); the fourth byte is 255.
  static std::array<uint8_t, 3> patternPixel(uint32_t x, uint32_t y, uint8_t seed);

  // Hands a frame to the running session; false when none took it (not running, or the
  // capture queue was busy).
  bool pushFrame(std::shared_ptr<PixelBuffer> frame);
  // The same, then waits until the session has handled it.
  bool pushFrameAndWait(std::shared_ptr<PixelBuffer> frame);

  bool isStreaming() const;
  int timesStarted() const;
  // What the last source opened was asked for; a fake delivers whatever is pushed.
  FrameRequest lastRequest() const;

 private:
  class Source;
  friend class Source;

  const VideoDimensions frameSize_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CaptureInputPort>> ports_;
  bool customPorts_ = false;
  std::string openError_;
  bool exclusive_ = true;
  bool connected_ = true;
  int openSources_ = 0;
  int timesStarted_ = 0;
  FrameRequest lastRequest_;
  std::function<void()> startHook_;
  // The running source's sink. deliveryMutex_ is held while a frame is handed over, so a
  // stop waits for a push in progress and none follows it.
  mutable std::mutex deliveryMutex_;
  std::shared_ptr<CameraFrameSink> sink_;
};

// A provider with a list of cameras of the caller's choosing; unplugged ones are not listed.
class FakeCameraProvider : public CameraProvider {
 public:
  void add(std::shared_ptr<CaptureDevice> camera);
  void removeAll();
  std::vector<std::shared_ptr<CaptureDevice>> cameras() override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<CaptureDevice>> cameras_;
};

}  // namespace tavimo
