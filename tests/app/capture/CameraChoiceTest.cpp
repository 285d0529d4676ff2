/*
 * Checks which camera ID the app picks from two pieces of shared state: the "cameraID" entry in
 * the standard user defaults and the registered provider's camera list. A stored ID wins if its
 * camera is present and gives no camera if it is gone. With nothing stored, the last front camera
 * is taken, or else the first in the list. Each test installs its own store and provider before
 * asking, and unregisters the provider at the end.
 */
#include <gtest/gtest.h>

#include "app/capture/CameraChoice.h"
#include "platform/camera/FakeCamera.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

constexpr auto kBack = CaptureDevicePosition::Back;
constexpr auto kFront = CaptureDevicePosition::Front;
constexpr auto kOther = CaptureDevicePosition::Unspecified;

struct ChoiceCase {
  const char* name;
  std::vector<std::pair<const char*, CaptureDevicePosition>> cameras;  // in list order
  // Empty means nothing is stored; the same value is expected in the store after the call.
  std::optional<std::string> stored;
  std::optional<std::string> chosen;
};

TEST(CameraChoiceTest, SelectedCameraID) {
  const std::vector<ChoiceCase> cases = {
      {"back then front: the front camera", {{"b", kBack}, {"f", kFront}}, {}, "f"},
      {"front then back: the front camera", {{"f", kFront}, {"b", kBack}}, {}, "f"},
      {"only a back camera", {{"b", kBack}}, {}, "b"},
      {"back, front, front: the last front camera", {{"b", kBack}, {"f1", kFront}, {"f2", kFront}}, {}, "f2"},
      {"no front camera: the first in the list", {{"u1", kOther}, {"b", kBack}, {"u2", kOther}}, {}, "u1"},
      {"no camera at all", {}, {}, std::nullopt},
      {"a stored present camera, whatever its position", {{"b", kBack}, {"f", kFront}}, "b", "b"},
      {"a stored camera that is gone gives none, not a fallback", {{"b", kBack}, {"f", kFront}}, "gone", std::nullopt},
      {"a stored camera with no camera at all", {}, "gone", std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store per case, so an ID stored by one case cannot decide the next.
    UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
    auto provider = std::make_shared<FakeCameraProvider>();
    for (const auto& [id, position] : c.cameras) provider->add(FakeCamera::make(id, position));
    registerCameraProvider(provider);
    if (c.stored) UserDefaults::standardUserDefaults().setValue(*c.stored, "cameraID");

    EXPECT_EQ(selectedCameraID(), c.chosen);
    // The default choice is not stored.
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("cameraID"), c.stored);
    unregisterCameraProviders();
  }
}

TEST(CameraChoiceTest, TheChoiceFollowsTheStoreAndTheCameraListAtEveryCall) {
  UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
  auto provider = std::make_shared<FakeCameraProvider>();
  auto back = FakeCamera::make("b", kBack);
  auto front = FakeCamera::make("f", kFront);
  provider->add(back);
  provider->add(front);
  registerCameraProvider(provider);

  EXPECT_EQ(selectedCameraID(), "f");
  UserDefaults::standardUserDefaults().setValue("b", "cameraID");
  EXPECT_EQ(selectedCameraID(), "b");
  // "b" is still stored but has left the list, so the result is empty although "f" is still
  // present.
  back->unplug();
  EXPECT_EQ(selectedCameraID(), std::nullopt);
  unregisterCameraProviders();
}

}  // namespace
}  // namespace tavimo
