#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavimo {

// The process's one pool of worker threads for splitting a large frame's work. It is made at
// its first use and its threads live until the process ends; nothing creates threads per
// frame.
//
//   EffectThreadPool::shared().parallelFor(count, [&](size_t i) { ...piece i... });
//
// runs fn(0) ... fn(count - 1), each exactly once, on the pool's threads and on the calling
// thread, and returns when every call has returned. The order of the calls is unspecified
// and they may run at the same time, so the pieces must not write shared data without their
// own synchronisation; everything the caller wrote before the call is visible to every piece,
// and everything the pieces wrote is visible to the caller afterwards.
//
// Safe to call from any number of threads at once (the capture queue and a still render may
// both be splitting a frame): each call's pieces are queued behind the others' and the
// caller works through its own pieces itself, so a call never waits on another call's work.
// A call made from inside a piece (on a pool thread or on a caller) runs its pieces on that
// thread alone; it never deadlocks.
//
// fn should not throw: an exception thrown by a piece ends the process.
//
// Frames worth splitting are the caller's judgement; workerCount() tells how many threads
// help, and chunkCount() gives a sensible number of pieces for an amount of work.
class EffectThreadPool {
 public:
  // The shared pool, with one worker fewer than the machine has hardware threads (the caller
  // is the remaining one). At process end its threads are told to stop and are joined;
  // a call after that, from another object's destruction, runs on the caller alone.
  static EffectThreadPool& shared();

  // A pool of its own with `workers` threads (0: everything runs on the caller), for tests.
  explicit EffectThreadPool(size_t workers);
  ~EffectThreadPool();
  EffectThreadPool(const EffectThreadPool&) = delete;
  EffectThreadPool& operator=(const EffectThreadPool&) = delete;

  size_t workerCount() const { return workerCount_.load(std::memory_order_relaxed); }

  void parallelFor(size_t count, const std::function<void(size_t)>& fn);

  // How many pieces to cut `units` of work into so that no piece has fewer than
  // `minUnitsPerPiece`, and at most four for each thread that can run them (workers and the
  // caller): pieces are handed out one at a time, so a thread that wakes late, or is busy
  // elsewhere on a shared machine, leaves its share to the others. 1 means: do it on the
  // calling thread. Inside a SerialScope, always 1.
  size_t chunkCount(size_t units, size_t minUnitsPerPiece) const;

  // While one exists on a thread, every parallelFor and chunkCount made on that thread runs
  // on it alone; used to measure single-threaded cost and to compare the two paths.
  class SerialScope {
   public:
    SerialScope();
    ~SerialScope();
    SerialScope(const SerialScope&) = delete;
    SerialScope& operator=(const SerialScope&) = delete;
  };

 private:
  struct Job;
  struct SharedJoiner;
  static void runPieces(Job& job);
  void workerLoop();
  // Stops the threads and joins them; afterwards every call runs on its caller.
  void shutdown();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job*> queue_;  // jobs with pieces left to hand out
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::atomic<size_t> workerCount_{0};
};

}  // namespace tavimo
