#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/camera/CaptureDevice.h"
#include "platform/camera/FrameRequest.h"

namespace tavimo {

// The format of a port's data; for video, its frame size.
class FormatDescription {
 public:
  explicit FormatDescription(VideoDimensions dimensions) : dimensions_(dimensions) {}
  VideoDimensions dimensions() const { return dimensions_; }

 private:
  VideoDimensions dimensions_;
};

// The frame size a video format description gives.
inline VideoDimensions VideoFormatDescriptionGetDimensions(const FormatDescription& description) {
  return description.dimensions();
}

// One stream of an input: its media type and format.
class CaptureInputPort {
 public:
  CaptureInputPort(MediaType mediaType, std::shared_ptr<const FormatDescription> formatDescription)
      : mediaType_(mediaType), formatDescription_(std::move(formatDescription)) {}

  MediaType mediaType() const { return mediaType_; }
  // Null for a port whose format is not known.
  const std::shared_ptr<const FormatDescription>& formatDescription() const { return formatDescription_; }

 private:
  MediaType mediaType_;
  std::shared_ptr<const FormatDescription> formatDescription_;
};

// A camera as a session's input.
class CaptureDeviceInput {
 public:
  // The input for `device`; null, with the reason in `error`, when there is no device or it
  // is no longer connected.
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<CaptureDevice>& device,
                                                                   std::string* error = nullptr);
  // The same for frames as `request` asks; a session opens the camera with it.
  static std::shared_ptr<CaptureDeviceInput> deviceInputWithDevice(const std::shared_ptr<CaptureDevice>& device,
                                                                   const FrameRequest& request,
                                                                   std::string* error = nullptr);

  const std::shared_ptr<CaptureDevice>& device() const { return device_; }
  const FrameRequest& frameRequest() const { return request_; }
  // The device's ports for the request, in order, as they were when the input was made.
  const std::vector<std::shared_ptr<CaptureInputPort>>& ports() const { return ports_; }

 private:
  CaptureDeviceInput(std::shared_ptr<CaptureDevice> device, const FrameRequest& request);
  std::shared_ptr<CaptureDevice> device_;
  FrameRequest request_;
  std::vector<std::shared_ptr<CaptureInputPort>> ports_;
};

}  // namespace tavimo
