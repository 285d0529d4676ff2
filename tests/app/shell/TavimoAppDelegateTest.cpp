/*
 * Checks which delegate instance() hands out and that the delegate's answers follow process-wide
 * state: the standard defaults, the registered cameras and the current device's idiom.
 */
#include <gtest/gtest.h>

#include "app/capture/CameraChoice.h"
#include "app/shell/TavimoAppDelegate.h"
#include "platform/camera/FakeCamera.h"
#include "platform/core/Device.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

TEST(TavimoAppDelegateTest, TheDelegateAnswersTheCapturesCameraChoice) {
  UserDefaults::setStandardUserDefaults(UserDefaults::inMemory());
  auto provider = std::make_shared<FakeCameraProvider>();
  provider->add(FakeCamera::make("b", CaptureDevicePosition::Back));
  provider->add(FakeCamera::make("f", CaptureDevicePosition::Front));
  registerCameraProvider(provider);
  // With nothing stored the front camera is chosen, although the back one was added first.
  EXPECT_EQ(TavimoAppDelegate::instance()->selectedCameraID(), "f");
  UserDefaults::standardUserDefaults().setValue("b", "cameraID");
  EXPECT_EQ(TavimoAppDelegate::instance()->selectedCameraID(), selectedCameraID());
  // The registration is process-wide and would otherwise reach later tests.
  unregisterCameraProviders();
}

TEST(TavimoAppDelegateTest, InstanceIsTheInstalledDelegateElseOneProcessWideDelegate) {
  // Taken while this test has installed nothing, so it is the fallback that must come back after
  // `launched` is gone.
  TavimoAppDelegate* plain = TavimoAppDelegate::instance();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(TavimoAppDelegate::instance(), plain);
  {
    TavimoAppDelegate launched;
    TavimoAppDelegate::setInstance(&launched);
    EXPECT_EQ(TavimoAppDelegate::instance(), &launched);
  }
  // A delegate that is destroyed is no longer handed out.
  EXPECT_EQ(TavimoAppDelegate::instance(), plain);
}

TEST(TavimoAppDelegateTest, IPadIsTrueExactlyOnATablet) {
  for (auto [idiom, tablet] : {std::pair{UserInterfaceIdiom::Phone, false}, std::pair{UserInterfaceIdiom::Pad, true}}) {
    // The idiom changes between calls, so an answer remembered from the first would fail the
    // second.
    Device::currentDevice().setUserInterfaceIdiom(idiom);
    EXPECT_EQ(TavimoAppDelegate::iPad(), tablet);
  }
}

}  // namespace
}  // namespace tavimo
