/*
 * Blocks for the main thread go through post, which hands them to the installed poster or, without
 * one, queues them for runPending and runUntil to drain in order. Background blocks each get a
 * detached thread, and a shared count of those running stands in for joining them. No mutex here
 * is held while a block runs.
 */
#include "Threads.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavimo {
namespace {

struct MainState {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<std::function<void()>> queue;
  MainThread::Poster poster;
  std::thread::id mainId = std::this_thread::get_id();
};

MainState& mainState() {
  // Created during static initialisation, so the process's first thread is the main
  // thread unless another adopts the role.
  static MainState s;
  return s;
}
[[maybe_unused]] const bool kMainStateReady = (mainState(), true);

struct BackgroundState {
  std::mutex mutex;
  std::condition_variable finished;
  int running = 0;
};

BackgroundState& backgroundState() {
  static BackgroundState s;
  return s;
}

void post(std::function<void()> block) {
  MainState& s = mainState();
  std::unique_lock lock(s.mutex);
  if (s.poster) {
    // Copied so the call happens unlocked: a poster that runs the block at once may re-enter post,
    // which takes this mutex.
    MainThread::Poster poster = s.poster;
    lock.unlock();
    poster(std::move(block));
    return;
  }
  s.queue.push_back(std::move(block));
  lock.unlock();
  s.posted.notify_all();
}

}  // namespace

bool isMainThread() {
  MainState& s = mainState();
  std::lock_guard lock(s.mutex);
  return std::this_thread::get_id() == s.mainId;
}

void MainThread::adoptCurrentThread() {
  MainState& s = mainState();
  std::lock_guard lock(s.mutex);
  s.mainId = std::this_thread::get_id();
}

void MainThread::setPoster(Poster poster) {
  MainState& s = mainState();
  std::lock_guard lock(s.mutex);
  s.poster = std::move(poster);
}

void runOnMainThread(std::function<void()> block, bool wait) {
  if (!wait) {
    post(std::move(block));
    return;
  }
  // Waiting for a posted block here would deadlock, as this thread must run it.
  if (isMainThread()) {
    block();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  post([&] {
    block();
    // Signalled under the lock because the mutex and condition variable live on the waiter's
    // stack, which may unwind once it sees done.
    std::lock_guard lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneChanged.wait(lock, [&] { return done; });
}

void runInBackground(std::function<void()> block) {
  BackgroundState& b = backgroundState();
  {
    std::lock_guard lock(b.mutex);
    // Counted before the thread starts, so a wait begun right after this call includes it.
    ++b.running;
  }
  std::thread([block = std::move(block)]() mutable {
    block();
    // Destroys the captures before the count falls, so they are gone when waitForBackgroundThreads
    // returns.
    block = nullptr;
    BackgroundState& state = backgroundState();
    std::lock_guard lock(state.mutex);
    --state.running;
    state.finished.notify_all();
  }).detach();
}

void waitForBackgroundThreads() {
  BackgroundState& b = backgroundState();
  std::unique_lock lock(b.mutex);
  b.finished.wait(lock, [&] { return b.running == 0; });
}

int runningBackgroundThreads() {
  BackgroundState& b = backgroundState();
  std::lock_guard lock(b.mutex);
  return b.running;
}

int MainLoop::runPending() {
  MainState& s = mainState();
  int ran = 0;
  for (;;) {
    std::function<void()> block;
    {
      std::lock_guard lock(s.mutex);
      if (s.queue.empty()) return ran;
      block = std::move(s.queue.front());
      s.queue.pop_front();
    }
    block();
    ++ran;
  }
}

bool MainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  MainState& s = mainState();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    runPending();
    if (done()) return true;
    std::unique_lock lock(s.mutex);
    // A done that turns true without a post is noticed only at the next post or at the deadline,
    // where it is checked once more.
    if (!s.posted.wait_until(lock, deadline, [&] { return !s.queue.empty(); })) {
      lock.unlock();
      return done();
    }
  }
}

}  // namespace tavimo
