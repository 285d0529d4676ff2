/*
 * Checks that runOnQtThread runs its work on the application's thread, whether called from there
 * or from a worker, and returns after the work is done.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "platform/qt/QtThread.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo {
namespace {

TEST(QtThreadTest, WorkFromAnotherThreadRunsOnTheQtThreadAndIsWaitedFor) {
  QGuiApplication& app = testing::qtApp();
  bool ranOnQtThread = false;
  runOnQtThread([&] { ranOnQtThread = QThread::currentThread() == app.thread(); });
  EXPECT_TRUE(ranOnQtThread);  // at once, on the Qt thread itself

  std::atomic<bool> finished{false};
  bool onQtThread = false;
  bool doneBeforeReturn = false;
  std::thread worker([&] {
    bool done = false;
    runOnQtThread([&] {
      onQtThread = QThread::currentThread() == app.thread();
      done = true;
    });
    doneBeforeReturn = done;
    finished = true;
  });
  // The wait runs the event loop, which lets the worker's call be served; joining first would
  // block this thread and leave the worker waiting forever.
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 30000));
  worker.join();
  EXPECT_TRUE(onQtThread);
  EXPECT_TRUE(doneBeforeReturn);
}

}  // namespace
}  // namespace tavimo
