#pragma once

namespace tavimo {

// What the settings screen tells the screen that showed it.
class SettingsViewControllerProtocol {
 public:
  virtual ~SettingsViewControllerProtocol() = default;
  // The user has finished with the settings.
  virtual void settingsViewControllerDidFinish() = 0;
};

}  // namespace tavimo
