#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

#include "platform/core/Image.h"

class QWidget;

namespace tavimo {

class BarButtonItem;
class CameraRun;
class ShareMenu;
class ShutterCountdown;
class Toolbar;

// The shutter's flow: the picture of the page the strip would rest on goes to the sharing
// menu, the camera held stopped for the share until the sharing kit reports its end; and
// the countdown (Shift+Space, a right-click or a held shutter) that ends in the same press.
// One share at a time, as on the phone, where the share sheet covers the screen.
class Shutter : public QObject {
  Q_OBJECT

 public:
  // The page the strip would rest on now and the picture it shows (null before any).
  struct Resting {
    int32_t page = 0;
    ImageRef picture;
  };
  // `resting` says what the strip would rest on at the moment of the press; the
  // countdown covers `picture` and shares `screen`'s keys; the menu shows from `toolbar`,
  // over `button`.
  Shutter(CameraRun& camera, std::function<Resting()> resting, QWidget* picture, QWidget* screen, Toolbar* toolbar,
          BarButtonItem* button);

  // The press: stops the camera and shares the resting page's picture. With no picture yet
  // (before the first frame reaches the page) nothing is shared and the camera runs on, for
  // nothing would ever end the share. A press during a share does nothing; one during a
  // countdown shoots at once.
  void press();
  // The countdown, unless a share is under way.
  void startCountdown();
  // Any of the sharing kit's completion notifications.
  void shareEnded();

  bool isSharing() const { return !menu_.isNull(); }

  // Called as the picture is frozen for a share (the flash and the sound), and when a share
  // has written the picture into a file (the note saying where).
  void setOnFrozen(std::function<void()> handler) { onFrozen_ = std::move(handler); }
  void setOnSaved(std::function<void(const QString& path)> handler) { onSaved_ = std::move(handler); }

 private:
  CameraRun& camera_;
  std::function<Resting()> resting_;
  QWidget* screen_;
  Toolbar* toolbar_;
  BarButtonItem* button_;
  ShutterCountdown* countdown_;
  QPointer<ShareMenu> menu_;
  std::function<void()> onFrozen_;
  std::function<void(const QString& path)> onSaved_;
};

}  // namespace tavimo
