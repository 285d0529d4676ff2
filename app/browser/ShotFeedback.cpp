#include "ShotFeedback.h"

#include "platform/qt/FlashOverlay.h"
#include "platform/qt/ShutterSound.h"

namespace tavimo {

DesktopShotFeedback::DesktopShotFeedback(QWidget* picture) : overlay_(new FlashOverlay(picture)) {}

DesktopShotFeedback::~DesktopShotFeedback() = default;

void DesktopShotFeedback::flash() { overlay_->flash(); }

void DesktopShotFeedback::playShutterSound() {
  // The sound device is opened at the first shot, not at launch: most runs take none.
  if (!sound_) sound_ = std::make_unique<ShutterSound>();
  sound_->play();
}

}  // namespace tavimo
