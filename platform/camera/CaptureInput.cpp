/*
 * Makes camera inputs, refusing a missing or disconnected device before anything is built from it.
 */
#include "CaptureInput.h"

namespace tavimo {

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDevice>& device, std::string* error) {
  return deviceInputWithDevice(device, FrameRequest{}, error);
}

std::shared_ptr<CaptureDeviceInput> CaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<CaptureDevice>& device, const FrameRequest& request, std::string* error) {
  if (!device) {
    if (error != nullptr) *error = "no camera";
    return nullptr;
  }
  if (!device->isConnected()) {
    if (error != nullptr) *error = "the camera \"" + device->localizedName() + "\" is no longer connected";
    return nullptr;
  }
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(device, request));
}

// Members initialize in declaration order, so device_ is set before ports_ reads it. The parameter
// has been moved from by then and must not be used.
CaptureDeviceInput::CaptureDeviceInput(std::shared_ptr<CaptureDevice> device, const FrameRequest& request)
    : device_(std::move(device)), request_(request), ports_(device_->inputPorts(request)) {}

}  // namespace tavimo
