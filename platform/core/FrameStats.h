#pragma once

#include <atomic>
#include <cstdint>

namespace tavimo {

// Counters behind `tavimo --stats`. Every recording call first reads one relaxed flag, so
// with statistics off the frame path pays a predictable branch and nothing else.
class FrameStats {
 public:
  struct Snapshot {
    uint64_t delivered = 0;    // frames the camera handed to a session
    uint64_t dropped = 0;      // of those, frames dropped because the capture queue was busy
    uint64_t processed = 0;    // frames run through an effect on the capture queue
    uint64_t shown = 0;        // pictures set on the current page
    uint64_t effectNanos = 0;  // time spent in effects, summed
    uint64_t worstEffectNanos = 0;
    uint64_t gridFrames = 0;  // frames drawn by the effect overview
    uint64_t gridNanos = 0;
    uint64_t recorded = 0;          // frames a recording took
    uint64_t recordingDropped = 0;  // frames a recording dropped because its encoder was behind
  };

  static bool enabled() { return enabled_.load(std::memory_order_relaxed); }
  static void setEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }

  static void recordDelivered(bool dropped);
  static void recordEffect(uint64_t nanos);
  static void recordShown();
  static void recordGridFrame(uint64_t nanos);
  static void recordRecordingFrame(bool dropped);
  // The counts since the last call, and resets them; the worst time too.
  static Snapshot take();

 private:
  static std::atomic<bool> enabled_;
};

// CPU time the process has used so far, in seconds (all threads).
double processCpuSeconds();

}  // namespace tavimo
