#pragma once

#include <memory>
#include <vector>

namespace tavimo {

class CaptureDevice;

// A family of cameras (webcams, the demo cameras, a file). The list may change between
// calls as cameras come and go, but the order of the cameras that stay must not.
class CameraProvider {
 public:
  virtual ~CameraProvider() = default;
  virtual std::vector<std::shared_ptr<CaptureDevice>> cameras() = 0;
};

// The providers behind CaptureDevice::devicesWithMediaType, in the order they were added.
// Launch adds them once; tests install lists of their own.
void registerCameraProvider(std::shared_ptr<CameraProvider> provider);
void unregisterCameraProviders();
std::vector<std::shared_ptr<CameraProvider>> registeredCameraProviders();

}  // namespace tavimo
