#pragma once

#include <memory>

class QWidget;

namespace tavimo {

class FlashOverlay;
class ShutterSound;

// What the user sees and hears when the shutter freezes the picture.
class ShotFeedback {
 public:
  virtual ~ShotFeedback() = default;
  virtual void flash() = 0;
  virtual void playShutterSound() = 0;
};

// The desktop's: a white flash over the picture and the sound theme's shutter sound.
class DesktopShotFeedback final : public ShotFeedback {
 public:
  explicit DesktopShotFeedback(QWidget* picture);
  ~DesktopShotFeedback() override;

  void flash() override;
  void playShutterSound() override;

 private:
  FlashOverlay* overlay_;
  std::unique_ptr<ShutterSound> sound_;
};

}  // namespace tavimo
