#include "EffectThreadPool.h"

#include <algorithm>
#include <atomic>

#ifdef __linux__
#include <sched.h>
#endif

namespace tavimo {
namespace {

// Set while a thread runs pieces (a pool thread always, a caller during its own call) or
// stands in a SerialScope: a parallelFor made there runs on that thread alone, so a piece
// that splits its own work can never wait for threads that are all waiting for it.
thread_local int tSerialDepth = 0;

size_t hardwareThreads() {
#ifdef __linux__
  // The CPUs this process may run on, which a container or taskset may hold below the
  // machine's count.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace

// Stops and joins the shared pool's threads when static objects are destroyed at process
// end. The pool object itself is never destroyed, so a late call (from another static
// object's destructor) still finds it, with no workers, and runs on its caller.
struct EffectThreadPool::SharedJoiner {
  EffectThreadPool* pool;
  ~SharedJoiner() { pool->shutdown(); }
};

struct EffectThreadPool::Job {
  const std::function<void(size_t)>* fn = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  size_t users = 0;  // pool threads working on it; under the pool's mutex
  std::condition_variable idle;
};

EffectThreadPool& EffectThreadPool::shared() {
  static EffectThreadPool* const pool = new EffectThreadPool(hardwareThreads() - 1);
  static SharedJoiner joiner{pool};
  return *pool;
}

EffectThreadPool::EffectThreadPool(size_t workers) {
  workers_.reserve(workers);
  for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { workerLoop(); });
  workerCount_.store(workers, std::memory_order_relaxed);
}

EffectThreadPool::~EffectThreadPool() { shutdown(); }

void EffectThreadPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  workerCount_.store(0, std::memory_order_relaxed);
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void EffectThreadPool::runPieces(Job& job) {
  ++tSerialDepth;
  for (size_t i = job.next.fetch_add(1, std::memory_order_relaxed); i < job.count;
       i = job.next.fetch_add(1, std::memory_order_relaxed)) {
    (*job.fn)(i);
  }
  --tSerialDepth;
}

void EffectThreadPool::workerLoop() {
  tSerialDepth = 1;  // pieces that split again run on this thread
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job* job = queue_.front();
    ++job->users;
    lock.unlock();
    runPieces(*job);
    lock.lock();
    // Every piece of the job is handed out now; let no other thread pick it up.
    if (const auto it = std::find(queue_.begin(), queue_.end(), job); it != queue_.end()) queue_.erase(it);
    if (--job->users == 0) job->idle.notify_all();
  }
}

void EffectThreadPool::parallelFor(size_t count, const std::function<void(size_t)>& fn) {
  if (count == 0) return;
  bool alone = count == 1 || tSerialDepth > 0;
  if (!alone) {
    std::lock_guard lock(mutex_);
    alone = stopping_ || workerCount_.load(std::memory_order_relaxed) == 0;
  }
  if (alone) {
    ++tSerialDepth;
    for (size_t i = 0; i < count; ++i) fn(i);
    --tSerialDepth;
    return;
  }

  Job job;
  job.fn = &fn;
  job.count = count;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&job);
  }
  if (count - 1 >= workerCount_.load(std::memory_order_relaxed)) {
    wake_.notify_all();
  } else {
    for (size_t i = 0; i + 1 < count; ++i) wake_.notify_one();
  }
  runPieces(job);
  std::unique_lock lock(mutex_);
  if (const auto it = std::find(queue_.begin(), queue_.end(), &job); it != queue_.end()) queue_.erase(it);
  // Pool threads that took pieces finish them before they let go of the job; the mutex
  // carries their writes over to this thread.
  job.idle.wait(lock, [&] { return job.users == 0; });
}

size_t EffectThreadPool::chunkCount(size_t units, size_t minUnitsPerPiece) const {
  if (tSerialDepth > 0) return 1;
  const size_t workers = workerCount_.load(std::memory_order_relaxed);
  if (workers == 0) return 1;
  const size_t pieces = minUnitsPerPiece > 0 ? units / minUnitsPerPiece : units;
  return std::clamp<size_t>(pieces, 1, 4 * (workers + 1));
}

EffectThreadPool::SerialScope::SerialScope() { ++tSerialDepth; }
EffectThreadPool::SerialScope::~SerialScope() { --tSerialDepth; }

}  // namespace tavimo
