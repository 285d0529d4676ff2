/*
 * Holds one process-wide atomic pointer that setInstance() writes, instance() reads and the
 * destructor clears.
 */
#include "TavimoAppDelegate.h"

#include <atomic>

#include "app/capture/CameraChoice.h"
#include "platform/core/Device.h"

namespace tavimo {
namespace {

std::atomic<TavimoAppDelegate*> gInstalled{nullptr};

}  // namespace

TavimoAppDelegate::~TavimoAppDelegate() {
  // A delegate that goes away stops being the application's.
  TavimoAppDelegate* self = this;
  // Succeeds only while the pointer still holds this object, so destroying another delegate leaves
  // the installed one.
  gInstalled.compare_exchange_strong(self, nullptr);
}

TavimoAppDelegate* TavimoAppDelegate::instance() {
  if (TavimoAppDelegate* installed = gInstalled.load(std::memory_order_acquire)) return installed;
  static TavimoAppDelegate plain;
  return &plain;
}

void TavimoAppDelegate::setInstance(TavimoAppDelegate* delegate) {
  // Pairs with the acquire load in instance().
  gInstalled.store(delegate, std::memory_order_release);
}

bool TavimoAppDelegate::iPad() { return Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

// Unqualified, the name would find this member and recurse without end.
std::optional<std::string> TavimoAppDelegate::selectedCameraID() const { return tavimo::selectedCameraID(); }

}  // namespace tavimo
