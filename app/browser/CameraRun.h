#pragma once

#include <cstdint>
#include <functional>

namespace tavimo {

// Why the main screen holds its camera stopped. The countdown and the camera list are not
// among them: the countdown counts over the live picture and ends in the shutter, which
// holds the camera for the share; under the camera list the running capture keeps its
// camera, and coming back restarts it on the one chosen.
enum class CameraHold : uint8_t {
  Settling,      // a drag or a key swipe, until the strip rests with no step waiting
  Sharing,       // the shutter's share, until the sharing kit reports its end
  SettingsFlip,  // the double tap's full-screen settings, until they are done
};

// The main screen's camera: running unless something holds it, and started again in one
// place once the last hold is let go. Standard C++ only: starting and stopping are the
// screen's (a capture set-up and stop).
class CameraRun {
 public:
  CameraRun(std::function<void()> start, std::function<void()> stop);

  // Stops the camera when it is the first hold.
  void hold(CameraHold why);
  // Lets go of `why`; with nothing left holding it the camera starts anew, in place of a
  // running one (as every completion of a share and every settle restart it), whether or
  // not `why` was held.
  void release(CameraHold why);
  // A new camera session now (the camera switch, the return from the camera list); while
  // held, the camera stays stopped and the last release starts it on the camera chosen by then.
  void restart();

  bool isHeld() const { return holds_ != 0; }
  bool isHeldFor(CameraHold why) const { return (holds_ & bit(why)) != 0; }

 private:
  static uint32_t bit(CameraHold why) { return uint32_t{1} << static_cast<uint32_t>(why); }
  void start();

  std::function<void()> start_;
  std::function<void()> stop_;
  uint32_t holds_ = 0;
};

}  // namespace tavimo
