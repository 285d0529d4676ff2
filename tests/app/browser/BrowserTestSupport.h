#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include "app/browser/ShotFeedback.h"
#include "app/browser/ShutterCountdown.h"
#include "app/browser/TavimoViewController.h"
#include "app/shell/ApplicationSetup.h"
#include "platform/camera/FakeCamera.h"
#include "platform/core/Threads.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/ModalPresentation.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/PagedScrollView.h"
#include "platform/qt/PopoverController.h"
#include "platform/qt/ShareMenu.h"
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
// test controls, with preferences in memory. What the test reads of the screen it finds as
// a user or a screen reader would: the widgets on screen, the cameras, the stored page.
struct MainScreen {
  std::shared_ptr<FakeCameraProvider> cameras = std::make_shared<FakeCameraProvider>();
  std::vector<std::shared_ptr<FakeCamera>> cameraList;
  std::unique_ptr<Window> window;
  TavimoViewController* screen = nullptr;
  NavigationController* navigation = nullptr;

  explicit MainScreen(std::vector<std::shared_ptr<FakeCamera>> list = {FakeCamera::make("back",
                                                                                        CaptureDevicePosition::Back)},
                      int pageWidth = 360, std::shared_ptr<UserDefaults> store = UserDefaults::inMemory())
      : cameraList(list) {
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
    // Tests take pictures without the flash and the sound; the test of those counts them.
    screen->setShotFeedback(nullptr);
    QCoreApplication::processEvents();
  }
  ~MainScreen() {
    screen->shutDown();
    window.reset();
    QCoreApplication::processEvents();
    unregisterCameraProviders();
  }

  PagedScrollView* strip() const { return screen->findChild<PagedScrollView*>(); }
  Toolbar* toolbar() const { return screen->findChild<Toolbar*>(); }
  float W() const { return static_cast<float>(strip()->frameSize().width()); }
  float offset() const { return static_cast<float>(strip()->contentOffset().x()); }
  // The page the strip shows: at rest, the page it rests on.
  int page() const { return static_cast<int>(std::lround(offset() / W())); }
  int stored() const { return UserDefaults::standardUserDefaults().integerForKey("ScrollPage"); }
  // The strip's image views, in page order.
  std::vector<ImageView*> imageViews() const {
    QList<ImageView*> views = strip()->contentView()->findChildren<ImageView*>(Qt::FindDirectChildrenOnly);
    std::sort(views.begin(), views.end(), [](ImageView* a, ImageView* b) { return a->x() < b->x(); });
    return {views.begin(), views.end()};
  }
  ImageView* imageViewAt(int page) const { return imageViews().at(static_cast<size_t>(page)); }
  bool hasPicture(int page) const { return static_cast<bool>(imageViewAt(page)->image()); }
  // Whether any of the screen's cameras delivers frames.
  bool cameraRunning() const {
    return std::any_of(cameraList.begin(), cameraList.end(), [](const auto& c) { return c->isStreaming(); });
  }
  QLabel* noCameraNotice() const {
    for (QLabel* label : screen->findChildren<QLabel*>()) {
      if (label->accessibleName() == QStringLiteral("No camera found")) return label;
    }
    return nullptr;
  }
  // The share under way (its menu lives until the share is over), or null.
  ShareMenu* shareMenu() const {
    for (ShareMenu* menu : screen->findChildren<ShareMenu*>()) {
      if (menu->isVisible()) return menu;
    }
    return nullptr;
  }
  ShutterCountdown* countdown() const { return screen->findChild<ShutterCountdown*>(); }
  // The tablet's settings popover made last, and the double tap's full-screen settings.
  PopoverController* settingsPopover() const {
    const QList<PopoverController*> all = screen->findChildren<PopoverController*>();
    return all.isEmpty() ? nullptr : all.back();
  }
  ModalPresentation* settingsPresentation() const { return screen->findChild<ModalPresentation*>(); }

  // Pushes a frame to the running camera and waits until the current page shows it.
  bool showFrame(FakeCamera& camera, std::shared_ptr<PixelBuffer> frame) {
    const ImageRef before = imageViewAt(page())->image();
    if (!camera.pushFrameAndWait(std::move(frame))) return false;
    return waitFor([&] { return imageViewAt(page())->image() != before; });
  }
  bool rests() const { return !strip()->isDecelerating() && !strip()->isDragging(); }
  // A swipe by the keyboard's road, waited for until the strip rests.
  bool swipe(int direction) {
    screen->step(direction);
    return waitFor([&] { return rests(); });
  }
};

}  // namespace tavimo::testing
