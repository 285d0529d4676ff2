#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>

#include "app/browser/TavimoViewController.h"
#include "app/shell/ApplicationSetup.h"
#include "platform/camera/FakeCamera.h"
#include "platform/core/Threads.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/Toolbar.h"
#include "platform/qt/Window.h"
#include "tests/platform/qt/QtTestSupport.h"

namespace tavimo::testing {

// The application object, set up as the app sets up its own; each test runs in a process
// of its own, so a test may set the environment before the first call.
inline QApplication& widgetsApp() {
  static QApplication* app = [] {
    auto* a = static_cast<QApplication*>(&qtApp());
    configureApplication();
    return a;
  }();
  return *app;
}

// Serves the event loop until `done` holds; false after `timeout`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

// Serves the event loop until every background render has ended.
inline void drainRenders() {
  waitFor([] { return runningBackgroundThreads() == 0; });
  QCoreApplication::processEvents();
}

constexpr int kChrome = NavigationBar::kHeight + Toolbar::kHeight;

// The main screen in a window whose strip pages are `pageWidth` x 4/3 of it, on cameras the
// test controls, with preferences in memory.
struct MainScreen {
  std::shared_ptr<FakeCameraProvider> cameras = std::make_shared<FakeCameraProvider>();
  std::unique_ptr<Window> window;
  TavimoViewController* screen = nullptr;
  NavigationController* navigation = nullptr;

  explicit MainScreen(std::vector<std::shared_ptr<FakeCamera>> list = {FakeCamera::make("back", CaptureDevicePosition::Back)},
                      int pageWidth = 360, std::shared_ptr<UserDefaults> store = UserDefaults::inMemory()) {
    widgetsApp();
    if (store) UserDefaults::setStandardUserDefaults(store);
    for (auto& camera : list) {
      camera->setExclusive(false);
      cameras->add(camera);
    }
    registerCameraProvider(cameras);
    window = std::make_unique<Window>();
    screen = new TavimoViewController;
    navigation = new NavigationController(screen);
    window->setRootViewController(navigation);
    window->resize(pageWidth, pageWidth * 4 / 3 + kChrome);
    window->makeKeyAndVisible();
    QCoreApplication::processEvents();
  }
  ~MainScreen() {
    screen->shutDown();
    window.reset();
    QCoreApplication::processEvents();
    unregisterCameraProviders();
  }
  float W() const { return static_cast<float>(screen->strip()->frameSize().width()); }
  float offset() const { return static_cast<float>(screen->strip()->contentOffset().x()); }
  int stored() const { return UserDefaults::standardUserDefaults().integerForKey("ScrollPage"); }
  bool hasPicture(int page) const { return static_cast<bool>(screen->imageViewAt(page)->image()); }
  bool cameraRunning() const { return screen->captureObject()->session() != nullptr; }

  // Pushes a frame to the running camera and waits until the current page shows it.
  bool showFrame(FakeCamera& camera, std::shared_ptr<PixelBuffer> frame) {
    const ImageRef before = screen->imageViewAt(screen->page())->image();
    if (!camera.pushFrameAndWait(std::move(frame))) return false;
    return waitFor([&] { return screen->imageViewAt(screen->page())->image() != before; });
  }
  // A swipe by the keyboard's road, waited for until the strip rests.
  bool swipe(int direction) {
    screen->strip()->swipe(direction);
    return waitFor([&] { return !screen->strip()->isDecelerating(); });
  }
};

}  // namespace tavimo::testing
