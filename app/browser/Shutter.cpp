#include "Shutter.h"

#include "BuildSettings.h"
#include "app/browser/CameraRun.h"
#include "app/browser/ShutterCountdown.h"
#include "app/settings/DesktopPreferences.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/ImageItem.h"
#include "platform/qt/ShareMenu.h"
#include "platform/qt/SharingKit.h"

namespace tavimo {

Shutter::Shutter(CameraRun& camera, std::function<Resting()> resting, QWidget* picture, QWidget* screen,
                 Toolbar* toolbar, BarButtonItem* button)
    : QObject(screen),
      camera_(camera),
      resting_(std::move(resting)),
      screen_(screen),
      toolbar_(toolbar),
      button_(button),
      countdown_(new ShutterCountdown(
          picture, [this] { press(); }, screen)) {}

void Shutter::press() {
  if (menu_) return;
  countdown_->cancel();
  // The picture on screen stops changing before it is taken.
  camera_.hold(CameraHold::Sharing);
  const Resting resting = resting_();
  const ImageRef& picture = resting.picture;
  if (!picture) {
    Log("The shutter found no picture on page %d yet: nothing to share", resting.page);
    camera_.release(CameraHold::Sharing);
    return;
  }
  if (onFrozen_) onFrozen_();
  ImageItem item(picture, QStringLiteral("Funny Image"));
  item.setText(QStringLiteral("Image taken with Tavimo. Get it at ") + QString::fromUtf8(build::kStoreLink));
  menu_ = SharingKit::menuForItem(item, screen_);
  connect(menu_, &ShareMenu::saved, this, [this](const QString& path) {
    if (onSaved_) onSaved_(path);
  });
  menu_->showFromToolbar(toolbar_, button_);
}

void Shutter::startCountdown() {
  if (!menu_) countdown_->start(DesktopPreferences::countdownSeconds(UserDefaults::standardUserDefaults()));
}

void Shutter::shareEnded() {
  // The share is over when the kit says so; the menu deletes itself a moment later, and a
  // press in that moment is a new shot, not one during the share.
  menu_.clear();
  camera_.release(CameraHold::Sharing);
}

}  // namespace tavimo
