#include "CameraChoice.h"

#include "platform/camera/CaptureDevice.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {

std::optional<std::string> selectedCameraID() {
  std::optional<std::string> s = UserDefaults::standardUserDefaults().stringForKey("cameraID");
  if (!s) {
    // Walk from the last camera to the first and stop at the first front camera met; the
    // walk ends on the first camera when there is none. The choice is not stored.
    const auto devices = CaptureDevice::devicesWithMediaType(MediaType::Video);
    for (auto it = devices.rbegin(); it != devices.rend(); ++it) {
      s = (*it)->uniqueID();
      if ((*it)->position() == CaptureDevicePosition::Front) break;
    }
  }
  if (s && CaptureDevice::deviceWithUniqueID(*s)) return s;
  return std::nullopt;
}

}  // namespace tavimo
