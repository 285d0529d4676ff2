/*
 * Runs queued blocks on one worker thread. Callers append under the mutex, and run() takes blocks
 * from the front, executing them unlocked so that they can queue more. One condition variable
 * signals both new work and idleness, which is why notifications go to all waiters.
 */
#include "DispatchQueue.h"

#include <pthread.h>

namespace tavimo {

DispatchQueue::DispatchQueue(std::string label) : label_(std::move(label)) {
  thread_ = std::thread([this] { run(); });
  // Thread names show in debuggers and profilers; Linux allows 15 characters.
  pthread_setname_np(thread_.native_handle(), label_.substr(0, 15).c_str());
}

DispatchQueue::~DispatchQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void DispatchQueue::async(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  changed_.notify_all();
}

bool DispatchQueue::asyncIfIdle(std::function<void()> block) {
  {
    std::lock_guard lock(mutex_);
    // busy_ covers the block already taken off the deque, which an empty deque alone would miss.
    if (busy_ || !blocks_.empty()) return false;
    blocks_.push_back(std::move(block));
  }
  changed_.notify_all();
  return true;
}

void DispatchQueue::sync(const std::function<void()>& block) {
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  async([&] {
    block();
    // Held through the notification: the mutex and condition variable live on the waiting caller's
    // stack, and it cannot return and destroy them until this lock is released.
    std::lock_guard lock(doneMutex);
    done = true;
    doneChanged.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneChanged.wait(lock, [&] { return done; });
}

void DispatchQueue::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_ && blocks_.empty(); });
}

void DispatchQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
    // Testing for blocks rather than stopping_ lets the destructor's join wait for the backlog to
    // drain.
    if (blocks_.empty()) return;  // stopping, and everything queued has run
    std::function<void()> block = std::move(blocks_.front());
    blocks_.pop_front();
    busy_ = true;
    lock.unlock();
    block();
    block = nullptr;  // release captures before the queue counts as idle
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace tavimo
