/*
 * Process-wide counters built on relaxed atomics: the record calls add to them, and take() swaps
 * each back to zero and hands the amounts to its caller. Relaxed order ties no counter to another,
 * so they serve as statistics and must not be used to publish data between threads. Clearing the
 * flag stops further counting but leaves the sums in place for the next take().
 */
#include "FrameStats.h"

#include <ctime>

namespace tavimo {
namespace {

std::atomic<uint64_t> gDelivered{0};
std::atomic<uint64_t> gDropped{0};
std::atomic<uint64_t> gProcessed{0};
std::atomic<uint64_t> gShown{0};
std::atomic<uint64_t> gEffectNanos{0};
std::atomic<uint64_t> gWorstEffectNanos{0};
std::atomic<uint64_t> gGridFrames{0};
std::atomic<uint64_t> gGridNanos{0};
std::atomic<uint64_t> gRecorded{0};
std::atomic<uint64_t> gRecordingDropped{0};

}  // namespace

std::atomic<bool> FrameStats::enabled_{false};

void FrameStats::recordDelivered(bool dropped) {
  if (!enabled()) return;
  gDelivered.fetch_add(1, std::memory_order_relaxed);
  if (dropped) gDropped.fetch_add(1, std::memory_order_relaxed);
}

void FrameStats::recordEffect(uint64_t nanos) {
  if (!enabled()) return;
  gProcessed.fetch_add(1, std::memory_order_relaxed);
  gEffectNanos.fetch_add(nanos, std::memory_order_relaxed);
  uint64_t worst = gWorstEffectNanos.load(std::memory_order_relaxed);
  // A failed exchange reloads `worst`, so the loop ends once this time is stored or the held one
  // is at least as large: offering 9 against 5, it stops without writing if another thread stores
  // 12 first.
  while (nanos > worst && !gWorstEffectNanos.compare_exchange_weak(worst, nanos, std::memory_order_relaxed)) {
  }
}

void FrameStats::recordShown() {
  if (enabled()) gShown.fetch_add(1, std::memory_order_relaxed);
}

void FrameStats::recordGridFrame(uint64_t nanos) {
  if (!enabled()) return;
  gGridFrames.fetch_add(1, std::memory_order_relaxed);
  gGridNanos.fetch_add(nanos, std::memory_order_relaxed);
}

void FrameStats::recordRecordingFrame(bool dropped) {
  if (enabled()) (dropped ? gRecordingDropped : gRecorded).fetch_add(1, std::memory_order_relaxed);
}

// Each exchange reads and clears in one step, so a concurrent increment lands in this snapshot or
// a later one. The exchanges are separate, though: a frame's count and its time can fall into
// different snapshots.
FrameStats::Snapshot FrameStats::take() {
  Snapshot s;
  s.delivered = gDelivered.exchange(0, std::memory_order_relaxed);
  s.dropped = gDropped.exchange(0, std::memory_order_relaxed);
  s.processed = gProcessed.exchange(0, std::memory_order_relaxed);
  s.shown = gShown.exchange(0, std::memory_order_relaxed);
  s.effectNanos = gEffectNanos.exchange(0, std::memory_order_relaxed);
  s.worstEffectNanos = gWorstEffectNanos.exchange(0, std::memory_order_relaxed);
  s.gridFrames = gGridFrames.exchange(0, std::memory_order_relaxed);
  s.gridNanos = gGridNanos.exchange(0, std::memory_order_relaxed);
  s.recorded = gRecorded.exchange(0, std::memory_order_relaxed);
  s.recordingDropped = gRecordingDropped.exchange(0, std::memory_order_relaxed);
  return s;
}

double processCpuSeconds() {
  timespec ts{};
  // A failed reading yields 0.0, with no separate error.
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace tavimo
