/*
 * Keeps the process-wide list of camera providers and answers camera queries from it. A query
 * copies the list under the mutex, then asks each provider with the mutex released. Lookup by
 * identifier goes through the same listing, so both agree on which camera owns an identifier. The
 * default frame size and ports for a request are also here.
 */
#include "CaptureDevice.h"

#include <mutex>
#include <set>

#include "platform/camera/CameraProvider.h"
#include "platform/camera/CaptureInput.h"
#include "platform/camera/FrameRequest.h"

namespace tavimo {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<CameraProvider>> providers;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void registerCameraProvider(std::shared_ptr<CameraProvider> provider) {
  // Null is dropped here, which lets the listing call each provider unchecked.
  if (!provider) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.providers.push_back(std::move(provider));
}

void unregisterCameraProviders() {
  Registry& r = registry();
  std::vector<std::shared_ptr<CameraProvider>> gone;
  {
    std::lock_guard lock(r.mutex);
    gone.swap(r.providers);
  }
  // Providers are released outside the lock: their cameras may stop sources on the way.
}

std::vector<std::shared_ptr<CameraProvider>> registeredCameraProviders() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // The copy is made while the lock is held, and its shared pointers keep the providers alive if
  // they are unregistered during a query.
  return r.providers;
}

CaptureDevice::CaptureDevice(std::string uniqueID, std::string localizedName, CaptureDevicePosition position)
    : uniqueID_(std::move(uniqueID)), localizedName_(std::move(localizedName)), position_(position) {}

CaptureDevice::~CaptureDevice() = default;

std::vector<std::shared_ptr<CaptureDevice>> CaptureDevice::devicesWithMediaType(MediaType mediaType) {
  std::vector<std::shared_ptr<CaptureDevice>> devices;
  if (mediaType != MediaType::Video) return devices;
  std::set<std::string, std::less<>> seen;
  // Providers are asked outside the registry's lock, so one may look at the list itself.
  for (const std::shared_ptr<CameraProvider>& provider : registeredCameraProviders()) {
    for (std::shared_ptr<CaptureDevice>& device : provider->cameras()) {
      // The insert comes last so that only a usable camera claims its identifier. Providers
      // listing a, b and then b, c yield a, b, c, with b from the first.
      if (device && device->hasMediaType(mediaType) && seen.insert(device->uniqueID()).second) {
        devices.push_back(std::move(device));
      }
    }
  }
  return devices;
}

std::shared_ptr<CaptureDevice> CaptureDevice::deviceWithUniqueID(std::string_view uniqueID) {
  // Asks the providers afresh on each call, so the answer follows cameras that come and go.
  for (std::shared_ptr<CaptureDevice>& device : devicesWithMediaType(MediaType::Video)) {
    if (device->uniqueID() == uniqueID) return std::move(device);
  }
  return nullptr;
}

VideoDimensions CaptureDevice::frameDimensionsFor(const FrameRequest& /*request*/) const { return frameDimensions(); }

std::vector<std::shared_ptr<CaptureInputPort>> CaptureDevice::inputPorts(const FrameRequest& request) const {
  // The size comes from a virtual call, so a camera that overrides only its dimensions still gets
  // a matching port.
  return {std::make_shared<CaptureInputPort>(MediaType::Video,
                                             std::make_shared<const FormatDescription>(frameDimensionsFor(request)))};
}

}  // namespace tavimo
