#pragma once

#include <optional>
#include <string>

namespace tavimo {

// The application's delegate and its helpers: which camera to use, the delegate itself and
// whether the device is a tablet. They keep no state: every call reads the preferences, the
// camera list and the device anew. The helpers answer from the folders below the shell (the
// camera choice is the capture's, the idiom the platform's), so no lower folder needs the
// shell. The launch work and the window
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

  // The camera to use, as the capture chooses it (app/capture/CameraChoice.h).
  std::optional<std::string> selectedCameraID() const;
};

}  // namespace tavimo
