/*
 * Assembles the share menu from newly made services, in the order their entries appear. The menu
 * takes ownership of them and leaves out those that are not available, so nothing is checked here.
 */
#include "SharingKit.h"

#include "platform/qt/CopyImageService.h"
#include "platform/qt/EmailService.h"
#include "platform/qt/OpenInViewerService.h"
#include "platform/qt/SaveAsService.h"
#include "platform/qt/SaveToPicturesService.h"

namespace tavimo {

ShareMenu* SharingKit::menuForItem(const ImageItem& item, QWidget* parent) {
  return new ShareMenu(item, imageServices(), moreServices(), parent);
}

ShareMenu::Services SharingKit::imageServices() {
  ShareMenu::Services services;
  services.push_back(std::make_unique<SaveToPicturesService>());
  services.push_back(std::make_unique<CopyImageService>());
  services.push_back(std::make_unique<EmailService>());
  return services;
}

// These become the entries under "More...", in this order.
ShareMenu::Services SharingKit::moreServices() {
  ShareMenu::Services services;
  services.push_back(std::make_unique<SaveAsService>());
  services.push_back(std::make_unique<OpenInViewerService>());
  return services;
}

}  // namespace tavimo
