#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tavimo {

// A serial queue with a label: blocks run one at a time, in order, on the queue's own thread.
class DispatchQueue {
 public:
  explicit DispatchQueue(std::string label);
  // Runs the blocks already queued, then ends the thread.
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }

  void async(std::function<void()> block);
  // Queues `block` only while the queue is idle (nothing running, nothing waiting) and says
  // whether it did: a camera frame that arrives while the previous one is still being
  // handled is dropped rather than queued.
  bool asyncIfIdle(std::function<void()> block);
  // Runs `block` on the queue and waits for it. Must not be called from the queue itself.
  void sync(const std::function<void()>& block);
  // Waits until every block queued so far has run.
  void waitUntilIdle();

  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void run();

  std::string label_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> blocks_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tavimo
