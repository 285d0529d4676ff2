/*
 * Checks that a dispatch queue runs its blocks singly and in order, that blocks reach the main
 * thread through its loop or an installed poster, and that log lines are formatted and captured.
 * The blocks capture test locals by reference, so the queue tests let them finish before reading
 * the results. The adopted main thread and the poster are set through static calls and are not
 * tied to one test's scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/Threads.h"

namespace tavimo {
namespace {

using namespace std::chrono_literals;

TEST(DispatchQueueTest, RunsBlocksOneAtATimeInOrderOffTheCallingThread) {
  DispatchQueue queue("myQueue");
  EXPECT_EQ(queue.label(), "myQueue");
  // Needs no lock as long as blocks never overlap, and is read only after waitUntilIdle.
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  for (int i = 0; i < 100; ++i) {
    queue.async([&, i] {
      // fetch_add returns the count before the addition: 0 for a block that is alone, 1 if another
      // is still inside.
      if (running.fetch_add(1) != 0) ++overlaps;
      EXPECT_TRUE(queue.isCurrent());
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  queue.waitUntilIdle();
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(DispatchQueueTest, ABlockOfferedWhileBusyIsDroppedNotQueued) {
  DispatchQueue queue("myQueue");
  std::mutex gate;
  // Holding the gate keeps the first block from finishing, so the queue is certain to be busy when
  // the second is offered.
  std::unique_lock hold(gate);
  std::atomic<int> ran{0};
  ASSERT_TRUE(queue.asyncIfIdle([&] {
    std::lock_guard wait(gate);
    ++ran;
  }));
  EXPECT_FALSE(queue.asyncIfIdle([&] { ++ran; }));  // the first is still running
  hold.unlock();
  queue.waitUntilIdle();
  EXPECT_TRUE(queue.asyncIfIdle([&] { ++ran; }));
  queue.waitUntilIdle();
  EXPECT_EQ(ran.load(), 2);
}

TEST(DispatchQueueTest, SyncWaitsAndDestructionFinishesQueuedBlocks) {
  std::atomic<int> ran{0};
  {
    // Leaving this scope destroys the queue, which must run all ten blocks before the count is
    // read.
    DispatchQueue queue("q");
    int seen = 0;
    queue.sync([&] { seen = 42; });
    EXPECT_EQ(seen, 42);
    for (int i = 0; i < 10; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 10);
}

TEST(MainThreadTest, BlocksPostedFromOtherThreadsRunOnTheMainLoop) {
  MainThread::adoptCurrentThread();
  EXPECT_TRUE(isMainThread());
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> waited{false};
  runInBackground([&] {
    EXPECT_FALSE(isMainThread());
    runOnMainThread([&] { ranOnMain = isMainThread(); }, /*wait=*/true);
    waited = ranOnMain.load();  // wait=true returns only after the block ran
  });
  // The loop must run before the wait for background threads: the posted block runs on this thread
  // while its sender waits for it, so waiting first would leave both stuck.
  EXPECT_TRUE(MainLoop::runUntil([&] { return ranOnMain.load(); }, 10s));
  waitForBackgroundThreads();
  EXPECT_TRUE(waited.load());

  // Without waiting, the block runs later even when posted from the main thread itself.
  bool later = false;
  runOnMainThread([&] { later = true; }, /*wait=*/false);
  EXPECT_FALSE(later);
  EXPECT_EQ(MainLoop::runPending(), 1);
  EXPECT_TRUE(later);
}

TEST(MainThreadTest, AnInstalledPosterCarriesTheBlocks) {
  std::vector<std::function<void()>> posted;
  MainThread::setPoster([&](std::function<void()> block) { posted.push_back(std::move(block)); });
  bool ran = false;
  runOnMainThread([&] { ran = true; }, false);
  // Taken out before the checks, since the poster refers to a local vector and a failed ASSERT_EQ
  // returns at once.
  MainThread::setPoster(nullptr);
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_TRUE(ran);
}

TEST(LogTest, FormatsPlainLinesAndCapturesThem) {
  LogCapture log;
  Log("Calculating for Moire (fDegree: %f)", 1.0);
  Log("%f,%f,%f,%f", 0.0, 0.0, 480.0, 640.0);
  Log("trailing newline\n");
  // %f prints six decimals, so 1.0 becomes 1.000000; the newline at the end of the third message
  // is dropped.
  const std::vector<std::string> expected = {"Calculating for Moire (fDegree: 1.000000)",
                                             "0.000000,0.000000,480.000000,640.000000", "trailing newline"};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(log.count("trailing newline"), 1u);
}

}  // namespace
}  // namespace tavimo
