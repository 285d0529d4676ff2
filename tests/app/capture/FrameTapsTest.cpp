/*
 * Checks how frame callbacks are registered, fed and removed. A tap is added for one stage and
 * answered with a token, offer() calls the taps of its stage, and remove() takes the token back.
 * The second test runs removal against a streaming thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/capture/FrameTaps.h"

namespace tavimo {
namespace {

TEST(FrameTapsTest, EachTapGetsTheFramesOfItsStageUntilRemoved) {
  FrameTaps taps;
  EXPECT_FALSE(taps.listening(FrameStage::Camera));
  std::vector<int> camera, shown, shownToo;
  // The orientation field serves as the frame's mark, so each list shows which offers arrived. The
  // callback keeps a reference, so the list must outlive its tap.
  const auto keep = [](std::vector<int>& into) {
    return [&into](const TappedFrame& f) { into.push_back(f.orientation); };
  };
  const FrameTaps::Token a = taps.add(FrameStage::Camera, keep(camera));
  const FrameTaps::Token b = taps.add(FrameStage::Shown, keep(shown));
  const FrameTaps::Token c = taps.add(FrameStage::Shown, keep(shownToo));
  EXPECT_TRUE(taps.listening(FrameStage::Camera));
  taps.offer(FrameStage::Camera, {nullptr, 0, 0, 0, 1});
  taps.offer(FrameStage::Shown, {nullptr, 0, 0, 0, 2});
  taps.remove(b);
  taps.remove(b);  // twice: nothing more happens
  taps.offer(FrameStage::Shown, {nullptr, 0, 0, 0, 3});
  taps.remove(a);
  taps.remove(c);
  taps.offer(FrameStage::Camera, {nullptr, 0, 0, 0, 4});
  EXPECT_EQ(camera, (std::vector<int>{1}));
  EXPECT_EQ(shown, (std::vector<int>{2}));
  EXPECT_EQ(shownToo, (std::vector<int>{2, 3}));
  EXPECT_FALSE(taps.listening(FrameStage::Camera));
  EXPECT_FALSE(taps.listening(FrameStage::Shown));
}

// Taps come and go on one thread while frames stream on another: once remove() returns,
// the tap's state may go, for no call of it is running or will start.
TEST(FrameTapsTest, NoCallOutlivesRemove) {
  FrameTaps taps;
  std::atomic<bool> done{false};
  std::thread frames([&] {
    while (!done.load()) {
      // The tap may be removed between the two calls, so offer() has to cope with finding none.
      if (taps.listening(FrameStage::Camera)) taps.offer(FrameStage::Camera, {nullptr, 0, 0, 0, 0});
    }
  });
  for (int round = 0; round < 200; ++round) {
    auto alive = std::make_unique<std::atomic<int>>(1);
    std::atomic<int>* flag = alive.get();
    const FrameTaps::Token token = taps.add(FrameStage::Camera, [flag](const TappedFrame&) {
      EXPECT_EQ(flag->load(), 1);
      // Stretches the call so that remove() often lands inside it; if it returned early, the
      // second check could see the 0 stored after it.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      EXPECT_EQ(flag->load(), 1);
    });
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    taps.remove(token);
    flag->store(0);
    alive.reset();
  }
  done = true;
  frames.join();
}

}  // namespace
}  // namespace tavimo
