#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/effects/EffectThreadPool.h"

namespace tavimo {
namespace {

// Every index runs exactly once, whatever the pool's size, and the caller sees all writes.
TEST(EffectThreadPoolTest, RunsEveryPieceOnceAndReturnsWhenAllAreDone) {
  for (const size_t workers : {size_t{0}, size_t{1}, size_t{3}}) {
    EffectThreadPool pool(workers);
    EXPECT_EQ(pool.workerCount(), workers);
    for (const size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{100}}) {
      std::vector<int> hits(count, 0);  // plain ints: each piece writes its own
      pool.parallelFor(count, [&](size_t i) { ++hits[i]; });
      EXPECT_EQ(hits, std::vector<int>(count, 1)) << workers << " workers, " << count << " pieces";
    }
  }
}

// Calls from several threads at once, and calls made from inside a piece, all finish: a
// piece's own call runs on its thread, and no caller waits for another caller's pieces.
TEST(EffectThreadPoolTest, ConcurrentAndNestedCallsNeverDeadlock) {
  EffectThreadPool pool(3);
  std::atomic<long> total{0};
  auto work = [&] {
    for (int round = 0; round < 50; ++round) {
      pool.parallelFor(6, [&](size_t) { pool.parallelFor(4, [&](size_t j) { total += static_cast<long>(j) + 1; }); });
    }
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) callers.emplace_back(work);
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(total.load(), 4L * 50 * 6 * 10);
}

TEST(EffectThreadPoolTest, ChunkCountFollowsTheWorkAndTheThreads) {
  EffectThreadPool pool(3);
  EXPECT_EQ(pool.chunkCount(100, 1000), 1u);  // too little to split
  EXPECT_EQ(pool.chunkCount(2500, 1000), 2u);
  EXPECT_EQ(pool.chunkCount(1000000, 1000), 16u);  // four each for three workers and the caller
  {
    EffectThreadPool::SerialScope serial;
    EXPECT_EQ(pool.chunkCount(1000000, 1000), 1u);
    // Inside a serial scope every piece runs on the calling thread.
    const auto self = std::this_thread::get_id();
    std::atomic<int> elsewhere{0};
    pool.parallelFor(16, [&](size_t) { elsewhere += std::this_thread::get_id() != self; });
    EXPECT_EQ(elsewhere.load(), 0);
  }
  EXPECT_EQ(pool.chunkCount(1000000, 1000), 16u);
  EXPECT_EQ(EffectThreadPool(0).chunkCount(1000000, 1000), 1u);  // no one to share with
}

// The shared pool is made once and is the same object from every thread.
TEST(EffectThreadPoolTest, SharedPoolIsOneForTheProcess) {
  EffectThreadPool* seen = nullptr;
  std::thread other([&] { seen = &EffectThreadPool::shared(); });
  other.join();
  EXPECT_EQ(seen, &EffectThreadPool::shared());
  std::atomic<int> sum{0};
  EffectThreadPool::shared().parallelFor(32, [&](size_t i) { sum += static_cast<int>(i); });
  EXPECT_EQ(sum.load(), 31 * 32 / 2);
}

}  // namespace
}  // namespace tavimo
