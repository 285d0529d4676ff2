#pragma once

#include <chrono>
#include <functional>

namespace tavimo {

// Runs `block` on the main thread; with `wait`, returns only once it has run (at once when
// already on the main thread). Without `wait` the block runs later, from the main loop.
void runOnMainThread(std::function<void()> block, bool wait);
// Runs `block` on a new background thread.
void runInBackground(std::function<void()> block);
bool isMainThread();

// The main thread and how work is posted to it. The desktop app installs Qt's event loop as
// the poster; without one, posted blocks wait in a queue that MainLoop drains.
class MainThread {
 public:
  using Poster = std::function<void(std::function<void()>)>;
  // Makes the calling thread the main thread.
  static void adoptCurrentThread();
  // Installs how blocks reach the main thread; an empty poster restores MainLoop's queue.
  static void setPoster(Poster poster);
};

// The main loop for programs and tests without Qt. Call only on the main thread.
class MainLoop {
 public:
  // Runs every block posted so far (and those they post); returns how many ran.
  static int runPending();
  // Runs posted blocks until `done` holds or `timeout` passes; says whether `done` held.
  static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
};

// Waits until every thread started by runInBackground has finished.
void waitForBackgroundThreads();
// How many threads started by runInBackground are still running. A main thread that must
// wait for them while they may wait for it polls this and keeps serving its loop.
int runningBackgroundThreads();

}  // namespace tavimo
