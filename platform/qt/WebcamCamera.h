#pragma once

#include <QCameraDevice>
#include <QVideoFrameFormat>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/FrameRequest.h"

namespace tavimo {

// One format a webcam offers.
struct WebcamFormat {
  QVideoFrameFormat::PixelFormat pixelFormat = QVideoFrameFormat::Format_Invalid;
  int width = 0;
  int height = 0;
  float maxFrameRate = 0.0f;
};

// The format to film in: a smooth frame rate first, then the smallest picture whose crop to
// the frame's upright shape (3:4 in the sensor's layout, 4:3 as filmed) still fills the
// request's frame, or its bound (the largest when none does), then a format that needs no
// JPEG decoding. None when no format can be read.
std::optional<size_t> chooseWebcamFormat(const std::vector<WebcamFormat>& formats, const FrameRequest& request = {});
// The formats Qt lists for a webcam, in its order.
std::vector<WebcamFormat> webcamFormatsOf(const QCameraDevice& device);

// A webcam, through Qt Multimedia. Its position is the one Qt reports (usually
// unspecified), so most webcams show a mirror picture, as a camera facing the user should.
class WebcamCamera : public CaptureDevice {
 public:
  explicit WebcamCamera(const QCameraDevice& device);

  // Present while Qt still lists the device.
  bool isConnected() const override;
  // The frame the chosen format gives for the request.
  VideoDimensions frameDimensionsFor(const FrameRequest& request) const override;
  std::unique_ptr<CameraSource> openSource(const FrameRequest& request, std::string* error) override;

  const QCameraDevice& cameraDevice() const { return device_; }

 private:
  QCameraDevice device_;
};

// The webcams Qt lists, in Qt's order; the same object stands for a webcam for as long as it
// stays plugged in. Ask from the Qt thread.
class WebcamProvider : public CameraProvider {
 public:
  std::vector<std::shared_ptr<CaptureDevice>> cameras() override;

 private:
  std::mutex mutex_;
  std::map<QByteArray, std::shared_ptr<WebcamCamera>> known_;
};

}  // namespace tavimo
