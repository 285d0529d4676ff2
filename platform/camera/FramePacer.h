#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavimo {

// Runs `tick` on a thread of its own at a fixed rate until stopped, for cameras that make
// their frames themselves. A tick that overruns its period makes the pacer skip the ticks
// it missed rather than bunch them up; `tick` gets the time it was due.
class FramePacer {
 public:
  using Tick = std::function<void(std::chrono::steady_clock::time_point due)>;

  FramePacer(double framesPerSecond, Tick tick, const std::string& threadName);
  ~FramePacer();
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // Returns once the last tick has finished; no tick runs afterwards. Not from a tick.
  void stop();

 private:
  void run();

  const std::chrono::steady_clock::duration period_;
  Tick tick_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavimo
