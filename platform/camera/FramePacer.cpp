/*
 * A thread started by the constructor sleeps until the next due time and ticks with the mutex
 * released; stop(), which the destructor also calls, wakes it early and joins it.
 */
#include "FramePacer.h"

#include <pthread.h>

namespace tavimo {

FramePacer::FramePacer(double framesPerSecond, Tick tick, const std::string& threadName)
    : period_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(1.0 / framesPerSecond))),
      tick_(std::move(tick)) {
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), threadName.substr(0, 15).c_str());
}

FramePacer::~FramePacer() { stop(); }

void FramePacer::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FramePacer::run() {
  const auto start = std::chrono::steady_clock::now();
  auto due = start;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, due, [this] { return stopping_; })) return;
    }
    tick_(due);
    const auto now = std::chrono::steady_clock::now();
    due += period_;
    // Skips missed ticks but keeps the original phase: with a 100 ms period, a tick due at 0 that
    // ends at 250 moves due to 100, then by (150 / 100 + 1) * 100 to 300.
    if (due < now) due += ((now - due) / period_ + 1) * period_;
  }
}

}  // namespace tavimo
