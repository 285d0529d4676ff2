/*
 * Logs one line a second with frame rates, effect times and CPU use, each taken over the time
 * since the previous line. start() sets the baselines that report() subtracts from, and each
 * report leaves its own readings as the baselines of the next.
 */
#include "StatsReporter.h"

#include <chrono>

#include "platform/core/FrameStats.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// A steady clock, so setting the system's time cannot bend the rates; only differences between two
// readings mean anything.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

StatsReporter::StatsReporter(std::function<std::string()> describe, QObject* parent)
    : QObject(parent), describe_(std::move(describe)) {
  timer_.setInterval(1000);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &StatsReporter::report);
}

void StatsReporter::start() {
  FrameStats::setEnabled(true);
  // The result is dropped on purpose: frames counted earlier stay out of the first report.
  FrameStats::take();
  lastCpu_ = processCpuSeconds();
  lastWall_ = wallSeconds();
  timer_.start();
}

void StatsReporter::report() {
  const FrameStats::Snapshot s = FrameStats::take();
  const double cpu = processCpuSeconds();
  const double wall = wallSeconds();
  // Divides by the measured time, not by the timer's second: 30 frames in a tick that came after
  // 1.25 s are 24 frames/s. The floor of 1 ms keeps the divisor above zero.
  const double seconds = std::max(1e-3, wall - lastWall_);
  const double cpuPercent = 100.0 * (cpu - lastCpu_) / seconds;
  lastCpu_ = cpu;
  lastWall_ = wall;
  // 30 frames that took 60,000,000 ns give 2 ms each; with no frame processed it is 0, not a
  // division by zero.
  const double meanMs = s.processed ? static_cast<double>(s.effectNanos) / static_cast<double>(s.processed) / 1e6 : 0.0;
  const double worstMs = static_cast<double>(s.worstEffectNanos) / 1e6;
  std::string grid;
  if (s.gridFrames > 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "; grid %.1f frames/s, %.2f ms per grid frame",
                  static_cast<double>(s.gridFrames) / seconds,
                  static_cast<double>(s.gridNanos) / static_cast<double>(s.gridFrames) / 1e6);
    grid = buffer;
  }
  if (s.recorded + s.recordingDropped > 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "; recording %.1f frames/s, %.1f dropped",
                  static_cast<double>(s.recorded) / seconds, static_cast<double>(s.recordingDropped) / seconds);
    grid += buffer;
  }
  Log("stats: %s: %.1f frames/s delivered, %.1f shown, %.1f dropped; effect %.2f ms mean, %.2f ms worst; CPU %.1f%%%s",
      describe_ ? describe_().c_str() : "", static_cast<double>(s.delivered) / seconds,
      static_cast<double>(s.shown) / seconds, static_cast<double>(s.dropped) / seconds, meanMs, worstMs, cpuPercent,
      grid.c_str());
}

}  // namespace tavimo
