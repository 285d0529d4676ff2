#pragma once

#include <optional>
#include <string>

namespace tavimo {

// The application's delegate. Here are the helpers the rest of the program asks it: which
// camera to use, the delegate itself and whether the device is a tablet. They keep no state:
// every call reads the preferences and the camera list anew. The launch work and the window
// belong to the desktop front end, which derives from this class and installs its delegate
// with setInstance().
class TavimoAppDelegate {
 public:
  TavimoAppDelegate() = default;
  virtual ~TavimoAppDelegate();
  TavimoAppDelegate(const TavimoAppDelegate&) = delete;
  TavimoAppDelegate& operator=(const TavimoAppDelegate&) = delete;

  // The application's delegate: the one installed with setInstance(), or else a plain
  // process-wide delegate (for programs and tests that have no launch). Never null.
  static TavimoAppDelegate* instance();
  // Makes `delegate` the application's delegate (not owned; null goes back to the plain
  // one). The launch installs it before anything asks for instance().
  static void setInstance(TavimoAppDelegate* delegate);

  // True exactly when the device's interface idiom is the tablet's.
  static bool iPad();

  // The identifier of the camera to use: the one stored under "cameraID" or, with none
  // stored, the last front camera in the device list, else the first camera. None when that
  // camera is not present, which includes a stored camera that has gone away.
  std::optional<std::string> selectedCameraID() const;
};

}  // namespace tavimo
