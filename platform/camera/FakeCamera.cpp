/*
 * A camera worked by hand: it makes no frames on its own, and a pushed frame goes on the caller's
 * thread to the sink installed by the latest start. openSource either refuses with a reason or
 * hands out a Source, whose start and stop install and remove that sink in the shared FakeCamera.
 * deliveryMutex_ guards the sink and stays held during calls that deliver to it or end it, while
 * mutex_ guards settings and counters. No method here locks one while holding the other.
 */
#include "FakeCamera.h"

#include <array>

#include "platform/camera/CaptureInput.h"

namespace tavimo {

// Shares ownership of the camera, so the camera outlives its sources. It counts in openSources_
// from openSource until destruction, so a stopped source still occupies an exclusive camera.
class FakeCamera::Source final : public CameraSource {
 public:
  explicit Source(std::shared_ptr<FakeCamera> camera) : camera_(std::move(camera)) {}
  ~Source() override {
    stop();
    std::lock_guard lock(camera_->mutex_);
    --camera_->openSources_;
  }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* /*error*/) override {
    std::function<void()> hook;
    {
      std::lock_guard delivery(camera_->deliveryMutex_);
      camera_->sink_ = std::move(sink);
    }
    {
      std::lock_guard lock(camera_->mutex_);
      ++camera_->timesStarted_;
      hook = camera_->startHook_;
    }
    started_ = true;
    // Runs with both locks released and the sink already installed, so a hook may push a frame or
    // change settings without deadlocking.
    if (hook) hook();
    return true;
  }

  void stop() override {
    // A source that was never started must not clear a sink another source installed.
    if (!started_) return;
    started_ = false;
    // Waits for a delivery in progress, so the sink is not dropped in the middle of one.
    std::lock_guard delivery(camera_->deliveryMutex_);
    camera_->sink_.reset();
  }

 private:
  std::shared_ptr<FakeCamera> camera_;
  bool started_ = false;
};

std::shared_ptr<FakeCamera> FakeCamera::make(std::string uniqueID, CaptureDevicePosition position,
                                             VideoDimensions frameSize) {
  // Built first, because the next statement moves uniqueID away.
  std::string name = "Test Camera " + uniqueID;
  return std::make_shared<FakeCamera>(std::move(uniqueID), std::move(name), position, frameSize);
}

FakeCamera::FakeCamera(std::string uniqueID, std::string localizedName, CaptureDevicePosition position,
                       VideoDimensions frameSize)
    : CaptureDevice(std::move(uniqueID), std::move(localizedName), position), frameSize_(frameSize) {}

FakeCamera::~FakeCamera() = default;

void FakeCamera::setInputPorts(std::vector<std::shared_ptr<CaptureInputPort>> ports) {
  std::lock_guard lock(mutex_);
  ports_ = std::move(ports);
  // The flag lets an empty list count as a choice, distinct from ports never having been set.
  customPorts_ = true;
}

std::vector<std::shared_ptr<CaptureInputPort>> FakeCamera::inputPorts(const FrameRequest& request) const {
  {
    std::lock_guard lock(mutex_);
    if (customPorts_) return ports_;
  }
  return CaptureDevice::inputPorts(request);
}

void FakeCamera::setOpenError(std::string reason) {
  std::lock_guard lock(mutex_);
  // An empty reason lets opening succeed again.
  openError_ = std::move(reason);
}

void FakeCamera::setExclusive(bool exclusive) {
  std::lock_guard lock(mutex_);
  exclusive_ = exclusive;
}

void FakeCamera::setStartHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  startHook_ = std::move(hook);
}

bool FakeCamera::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void FakeCamera::unplug() {
  {
    std::lock_guard lock(mutex_);
    // Cleared before the sink hears of it, so openSource already refuses by then.
    connected_ = false;
  }
  std::lock_guard delivery(deliveryMutex_);
  if (sink_) sink_->sourceEnded("the camera was unplugged");
  // With the sink gone, a second unplug notifies nobody.
  sink_.reset();
}

std::unique_ptr<CameraSource> FakeCamera::openSource(const FrameRequest& request, std::string* error) {
  std::lock_guard lock(mutex_);
  std::string reason;
  if (!connected_) {
    reason = "the camera is not connected";
  } else if (!openError_.empty()) {
    reason = openError_;
  } else if (exclusive_ && openSources_ > 0) {
    reason = "the camera is in use";
  }
  if (!reason.empty()) {
    if (error != nullptr) *error = reason;
    return nullptr;
  }
  ++openSources_;
  // Recorded on success only; a refused request leaves the previous one.
  lastRequest_ = request;
  // shared_from_this needs a camera owned by a shared_ptr, as make returns.
  return std::make_unique<Source>(std::static_pointer_cast<FakeCamera>(shared_from_this()));
}

// Sums wrap modulo 256: x = 250, y = 3, seed = 10 gives 260 -> 4, 23, and 249 + 30 = 279 -> 23.
std::array<uint8_t, 3> FakeCamera::patternPixel(uint32_t x, uint32_t y, uint8_t seed) {
  return {static_cast<uint8_t>(x + seed), static_cast<uint8_t>(y + 2u * seed),
          static_cast<uint8_t>((x ^ y) + 3u * seed)};
}

std::shared_ptr<PixelBuffer> FakeCamera::patternFrame(uint32_t width, uint32_t height, uint8_t seed,
                                                      uint32_t bytesPerRow) {
  std::shared_ptr<PixelBuffer> frame = PixelBuffer::create(width, height, bytesPerRow);
  if (!frame) return nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    // The stride comes from the frame itself, not from the argument.
    uint8_t* row = frame->baseAddress() + size_t{y} * frame->bytesPerRow();
    for (uint32_t x = 0; x < width; ++x) {
      const std::array<uint8_t, 3> bgr = patternPixel(x, y, seed);
      row[4 * x] = bgr[0];
      row[4 * x + 1] = bgr[1];
      row[4 * x + 2] = bgr[2];
      row[4 * x + 3] = 255;
    }
  }
  return frame;
}

std::shared_ptr<PixelBuffer> FakeCamera::makeFrame(uint8_t seed, uint32_t bytesPerRow) const {
  return patternFrame(static_cast<uint32_t>(frameSize_.width), static_cast<uint32_t>(frameSize_.height), seed,
                      bytesPerRow);
}

// False when no sink is installed or the sink declines the frame.
bool FakeCamera::pushFrame(std::shared_ptr<PixelBuffer> frame) {
  std::lock_guard delivery(deliveryMutex_);
  return sink_ && sink_->deliverFrame(std::move(frame));
}

bool FakeCamera::pushFrameAndWait(std::shared_ptr<PixelBuffer> frame) {
  std::shared_ptr<CameraFrameSink> sink;
  bool taken = false;
  {
    std::lock_guard delivery(deliveryMutex_);
    sink = sink_;
    taken = sink && sink->deliverFrame(std::move(frame));
  }
  // Waits outside deliveryMutex_ so stop and unplug aren't held up; the local copy keeps the sink
  // alive if they remove it meanwhile.
  if (sink) sink->waitUntilDelivered();
  return taken;
}

bool FakeCamera::isStreaming() const {
  std::lock_guard delivery(deliveryMutex_);
  return sink_ != nullptr;
}

FrameRequest FakeCamera::lastRequest() const {
  std::lock_guard lock(mutex_);
  return lastRequest_;
}

int FakeCamera::timesStarted() const {
  std::lock_guard lock(mutex_);
  return timesStarted_;
}

void FakeCameraProvider::add(std::shared_ptr<CaptureDevice> camera) {
  std::lock_guard lock(mutex_);
  cameras_.push_back(std::move(camera));
}

void FakeCameraProvider::removeAll() {
  std::lock_guard lock(mutex_);
  cameras_.clear();
}

std::vector<std::shared_ptr<CaptureDevice>> FakeCameraProvider::cameras() {
  std::vector<std::shared_ptr<CaptureDevice>> present;
  std::lock_guard lock(mutex_);
  for (const std::shared_ptr<CaptureDevice>& camera : cameras_) {
    // Unplugged cameras stay in the list and are only filtered out here, in the order added.
    if (camera->isConnected()) present.push_back(camera);
  }
  return present;
}

}  // namespace tavimo
