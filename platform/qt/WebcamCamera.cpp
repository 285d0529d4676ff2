/*
 * Presents Qt's video inputs as capture devices and runs a chosen one as a camera source.
 * WebcamProvider::cameras() yields the WebcamCamera objects, and openSource() makes a WebcamSource
 * from one. Its start() builds the Qt capture objects on the Qt thread and connects their video
 * sink to a VideoFrameForwarder, which converts and delivers on its own thread. start() and
 * frameDimensionsFor() both pick the format with chooseWebcamFormat(), so the announced size
 * follows the same rule as the capture.
 */
#include "WebcamCamera.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>
#include <algorithm>
#include <tuple>

#include "platform/camera/CameraSource.h"
#include "platform/qt/QtThread.h"
#include "platform/qt/SensorFrameConverter.h"
#include "platform/qt/VideoFrameForwarder.h"

namespace tavimo {
namespace {

bool isListed(const QByteArray& id) {
  const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
  return std::any_of(inputs.begin(), inputs.end(), [&](const QCameraDevice& d) { return d.id() == id; });
}

CaptureDevicePosition positionOf(const QCameraDevice& device) {
  switch (device.position()) {
    case QCameraDevice::FrontFace:
      return CaptureDevicePosition::Front;
    case QCameraDevice::BackFace:
      return CaptureDevicePosition::Back;
    default:
      return CaptureDevicePosition::Unspecified;
  }
}

class WebcamSource final : public CameraSource {
 public:
  WebcamSource(const QCameraDevice& device, std::string name, const FrameRequest& request)
      : device_(device), name_(std::move(name)), request_(request) {}
  // stop() may have run already; each of its steps copes with members that are null.
  ~WebcamSource() override { stop(); }

  bool start(std::shared_ptr<CameraFrameSink> sink, std::string* error) override {
    bool started = false;
    // The lambda writes `started` and moves `sink` by reference, so the call has to finish before
    // start() returns.
    runOnQtThread([&] {
      // Qt's GStreamer backend feeds a camera that does not exist with test bars: never
      // build one for a webcam that has gone.
      if (!isListed(device_.id())) {
        if (error != nullptr) *error = "the camera is no longer connected";
        return;
      }
      forwarder_ = std::make_unique<VideoFrameForwarder>(std::move(sink), name_, request_);
      context_ = std::make_unique<QObject>();
      devices_ = std::make_unique<QMediaDevices>();
      camera_ = std::make_unique<QCamera>(device_);
      videoSink_ = std::make_unique<QVideoSink>();
      session_ = std::make_unique<QMediaCaptureSession>();

      // With no usable format the camera keeps its own default.
      if (const std::optional<size_t> choice = chooseWebcamFormat(webcamFormatsOf(device_), request_)) {
        camera_->setCameraFormat(device_.videoFormats()[static_cast<qsizetype>(*choice)]);
      }
      session_->setCamera(camera_.get());
      session_->setVideoSink(videoSink_.get());

      // The handlers hold a plain pointer. It stays valid because stop() destroys context_, and
      // with it the connections, before the forwarder.
      VideoFrameForwarder* forwarder = forwarder_.get();
      // A direct connection runs offer() on whichever thread emits the frame, which is cheap since
      // offer() only stores it.
      QObject::connect(
          videoSink_.get(), &QVideoSink::videoFrameChanged, context_.get(),
          [forwarder](const QVideoFrame& frame) { forwarder->offer(frame); }, Qt::DirectConnection);
      QObject::connect(camera_.get(), &QCamera::errorOccurred, context_.get(),
                       [forwarder](QCamera::Error, const QString& message) { forwarder->end(message.toStdString()); });
      QObject::connect(devices_.get(), &QMediaDevices::videoInputsChanged, context_.get(),
                       [forwarder, id = device_.id()] {
                         // The signal comes for any change to the list, so another camera's
                         // arrival or removal must not end this one.
                         if (!isListed(id)) forwarder->end("the camera was unplugged");
                       });
      camera_->start();
      started = true;
    });
    return started;
  }

  void stop() override {
    runOnQtThread([this] {
      context_.reset();  // no handler of ours runs from here on
      if (camera_) camera_->stop();
      session_.reset();
      videoSink_.reset();
      camera_.reset();
      devices_.reset();
    });
    // Outside the Qt thread's work, since this joins the converter thread and may wait for a frame
    // in progress.
    if (forwarder_) forwarder_->stop();
    forwarder_.reset();
  }

 private:
  const QCameraDevice device_;
  const std::string name_;
  const FrameRequest request_;
  std::unique_ptr<VideoFrameForwarder> forwarder_;
  // Qt objects, made and destroyed on the Qt thread.
  std::unique_ptr<QObject> context_;
  std::unique_ptr<QMediaDevices> devices_;
  std::unique_ptr<QCamera> camera_;
  std::unique_ptr<QVideoSink> videoSink_;
  std::unique_ptr<QMediaCaptureSession> session_;
};

}  // namespace

// Keeps the order of videoFormats(), so an index chosen from this list also selects the matching
// QCameraFormat in start().
std::vector<WebcamFormat> webcamFormatsOf(const QCameraDevice& device) {
  std::vector<WebcamFormat> offered;
  for (const QCameraFormat& f : device.videoFormats()) {
    offered.push_back({f.pixelFormat(), f.resolution().width(), f.resolution().height(), f.maxFrameRate()});
  }
  return offered;
}

// Returns the index of the format with the smallest key, or nothing if none is readable. The key
// ranks smooth before slow, then large enough before too small, then by area, and last
// uncompressed before JPEG.
std::optional<size_t> chooseWebcamFormat(const std::vector<WebcamFormat>& formats, const FrameRequest& request) {
  // The frame's upright shape, at the request's size or bound.
  const VideoDimensions need = uprightSizeOf(request.size, request.layout);
  const int64_t needW = need.width;
  // At least 1, because it divides below.
  const int64_t needH = std::max(need.height, 1);
  std::optional<size_t> best;
  std::tuple<int, int, int64_t, int> bestKey;
  for (size_t i = 0; i < formats.size(); ++i) {
    const WebcamFormat& f = formats[i];
    const bool jpeg = f.pixelFormat == QVideoFrameFormat::Format_Jpeg;
    if (f.width <= 0 || f.height <= 0 || !(jpeg || SensorFrameConverter::convertsDirectly(f.pixelFormat))) continue;
    // The width left after cropping to the needed shape. For 720x1280 out of 1920x1080 it is 1080
    // * 720 / 1280 = 607, which does not fill 720.
    const int64_t cropW = std::min<int64_t>(f.width, int64_t{f.height} * needW / needH);
    const bool fills = cropW >= needW;
    const bool smooth = f.maxFrameRate <= 0.0f || f.maxFrameRate >= 24.0f;  // 0: the camera does not say
    const int64_t area = int64_t{f.width} * f.height;
    // Among formats that fill, the smallest area wins; among those that don't, the largest, hence
    // the minus. For 1280x720, a 1280x720 format (921600) beats 1920x1080 (2073600), and both beat
    // 640x480. At 10 frames a second, though, 1920x1080 loses even to a smooth 640x480.
    const std::tuple<int, int, int64_t, int> key{smooth ? 0 : 1, fills ? 0 : 1, fills ? area : -area, jpeg ? 1 : 0};
    // Strictly less, so the earlier of two equal formats stays.
    if (!best || key < bestKey) {
      best = i;
      bestKey = key;
    }
  }
  return best;
}

WebcamCamera::WebcamCamera(const QCameraDevice& device)
    : CaptureDevice("webcam:" + device.id().toStdString(), device.description().toStdString(), positionOf(device)),
      device_(device) {}

bool WebcamCamera::isConnected() const { return isListed(device_.id()); }

VideoDimensions WebcamCamera::frameDimensionsFor(const FrameRequest& request) const {
  if (!request.largestUpToSize) return request.size;
  const std::vector<WebcamFormat> formats = webcamFormatsOf(device_);
  const std::optional<size_t> choice = chooseWebcamFormat(formats, request);
  // Without a format Qt lists, the camera's own default decides; its first frame is the
  // earliest the size is known, and the bound is the best guess until then.
  if (!choice) return request.size;
  return frameSizeFor(request, {formats[*choice].width, formats[*choice].height});
}

std::unique_ptr<CameraSource> WebcamCamera::openSource(const FrameRequest& request, std::string* error) {
  // start() checks again, as the camera can go between the two calls.
  if (!isConnected()) {
    if (error != nullptr) *error = "the camera is no longer connected";
    return nullptr;
  }
  return std::make_unique<WebcamSource>(device_, localizedName(), request);
}

std::vector<std::shared_ptr<CaptureDevice>> WebcamProvider::cameras() {
  const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
  std::lock_guard lock(mutex_);
  std::map<QByteArray, std::shared_ptr<WebcamCamera>> present;
  std::vector<std::shared_ptr<CaptureDevice>> list;
  for (const QCameraDevice& device : inputs) {
    auto known = known_.find(device.id());
    // A camera that stays connected keeps its object from one call to the next, so callers can
    // compare pointers.
    std::shared_ptr<WebcamCamera> camera =
        known != known_.end() ? known->second : std::make_shared<WebcamCamera>(device);
    present[device.id()] = camera;
    list.push_back(camera);
  }
  // Replaces the old map whole, which forgets cameras no longer listed; one plugged in again later
  // gets a new object.
  known_.swap(present);
  return list;
}

}  // namespace tavimo
