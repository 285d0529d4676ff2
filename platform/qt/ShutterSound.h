#pragma once

#include <memory>
#include <string>

namespace tavimo {

// The desktop's "camera-shutter" sound from its sound theme, played through libcanberra as
// desktop camera apps do. Without a sound device, or without the sound, it stays silent and
// says so once in the log.
class ShutterSound {
 public:
  ShutterSound();
  ~ShutterSound();
  ShutterSound(const ShutterSound&) = delete;
  ShutterSound& operator=(const ShutterSound&) = delete;

  // Starts the sound and returns at once; false when it cannot be played.
  bool play();

  static constexpr const char* kEventId = "camera-shutter";

 private:
  struct Context;
  std::unique_ptr<Context> context_;
  bool reported_ = false;
};

}  // namespace tavimo
