#include "TavimoAppDelegate.h"

#include <atomic>

#include "platform/camera/CaptureDevice.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

std::atomic<TavimoAppDelegate*> gInstalled{nullptr};

}  // namespace

TavimoAppDelegate::~TavimoAppDelegate() {
  // A delegate that goes away stops being the application's.
  TavimoAppDelegate* self = this;
  gInstalled.compare_exchange_strong(self, nullptr);
}

TavimoAppDelegate* TavimoAppDelegate::instance() {
  if (TavimoAppDelegate* installed = gInstalled.load(std::memory_order_acquire)) return installed;
  static TavimoAppDelegate plain;
  return &plain;
}

void TavimoAppDelegate::setInstance(TavimoAppDelegate* delegate) {
  gInstalled.store(delegate, std::memory_order_release);
}

bool TavimoAppDelegate::iPad() { return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

std::optional<std::string> TavimoAppDelegate::selectedCameraID() const {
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
