/*
 * Runs CameraRun through a table of hold, release and restart steps and compares the starts and
 * stops it asks for with an expected string of letters. The two callbacks only append to that
 * string, so no camera is involved. Each case builds its own CameraRun, so no hold carries over to
 * the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browser/CameraRun.h"

namespace tavimo {
namespace {

TEST(CameraRunTest, TheCameraStartsAgainOnlyOnceNothingHoldsIt) {
  using H = CameraHold;
  struct Step {
    enum { Hold, Release, Restart } what;
    CameraHold why;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string calls;  // s: a start, x: a stop
  };
  // In "xxs" the hold stops the camera, the restart during the hold stops it again without
  // starting it, and the release of the last hold starts it.
  const Case cases[] = {
      {"a swipe", {{Step::Hold, H::Settling}, {Step::Release, H::Settling}}, "xs"},
      {"a share that ends during a settle waits for the rest",
       {{Step::Hold, H::Settling}, {Step::Hold, H::Sharing}, {Step::Release, H::Settling}, {Step::Release, H::Sharing}},
       "xs"},
      {"a settle during the flipped settings keeps the camera stopped",
       {{Step::Hold, H::SettingsFlip}, {Step::Hold, H::Settling}, {Step::Release, H::Settling}},
       "x"},
      {"a completion while running restarts it", {{Step::Release, H::Sharing}}, "s"},
      {"a completion during the flipped settings does not",
       {{Step::Hold, H::SettingsFlip}, {Step::Release, H::Sharing}},
       "x"},
      {"the camera switch", {{Step::Restart, H::Settling}}, "xs"},
      {"a switch while held waits for the release",
       {{Step::Hold, H::Sharing}, {Step::Restart, H::Settling}, {Step::Release, H::Sharing}},
       "xxs"},
      {"holding twice for one reason stops once", {{Step::Hold, H::Settling}, {Step::Hold, H::Settling}}, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string calls;
    CameraRun run([&] { calls += 's'; }, [&] { calls += 'x'; });
    for (const Step& s : c.steps) {
      if (s.what == Step::Hold) run.hold(s.why);
      if (s.what == Step::Release) run.release(s.why);
      if (s.what == Step::Restart) run.restart();
    }
    EXPECT_EQ(calls, c.calls);
    // Each case expects at least one call, so the last letter decides: after a stop the run must
    // report itself held, after a start it must not.
    EXPECT_EQ(run.isHeld(), calls.empty() || calls.back() == 'x');
  }
}

}  // namespace
}  // namespace tavimo
