#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tavimo::effects {

// Whether an effect's pass over a frame goes over the pool, judged from what the passes
// measure on this machine, not from the frame's size alone. A split pays for a copy of the
// frame, the pieces' hand-over and the cache lines that travel between cores; where the
// cores share little (a virtual machine's processors on different dies, a machine busy with
// other work) a split pass measures slower than the calling thread alone, and it always
// costs more processor time in all. So a split is kept only while it measures clearly
// faster than the calling thread alone.
//
// The first passes at a size split, where the size allows it; the next ones stay on the
// calling thread; from then on the faster way is taken, and every so often the other is
// measured again, so that a change in the machine's load is seen. A pass right after the
// other way counts for nothing: it mostly measures the frame's lines coming over from the
// other cores' caches. The caller serialises the calls (an effect does so under its state
// lock).
class SplitChoice {
 public:
  // Whether the next pass over `pixels` pixels is split, where splitting is possible at all
  // (`splittable`: the frame is large enough and the pool has threads); false otherwise.
  bool next(size_t pixels, bool splittable);
  // How long the pass just chosen took, from the choice to its end.
  void took(std::chrono::nanoseconds time);

  // A split is taken while it measures at most this share of the calling thread's time.
  static constexpr double kSplitMustTake = 0.8;
  // Every so many passes the way not taken is measured again.
  static constexpr uint32_t kRetryEvery = 60;

 private:
  struct Cost {
    double nanoseconds = 0.0;  // a running average of the passes that counted
    bool known = false;
  };
  int better() const;

  Cost cost_[2];  // [0] the calling thread alone, [1] split
  size_t pixels_ = 0;
  uint32_t sinceRetry_ = 0;
  int retrying_ = -1;  // the way being measured again, -1 when none is
  int chosen_ = -1;    // the way of the pass under way, -1 when none is
  int last_ = -1;      // the way of the pass before
};

}  // namespace tavimo::effects
