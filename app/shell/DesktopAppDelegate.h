#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

#include "app/browser/PagerGeometry.h"
#include "app/browser/TavimoViewController.h"
#include "app/shell/LaunchOptions.h"
#include "app/shell/TavimoAppDelegate.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/Window.h"

namespace tavimo {

// The application's delegate on the desktop: the launch (the window with the navigation
// stack whose root is the main screen, then the review prompt) and the orderly end of the
// run. It is the delegate that TavimoAppDelegate::instance() answers while it lives.
class DesktopAppDelegate : public QObject, public TavimoAppDelegate {
  Q_OBJECT

 public:
  explicit DesktopAppDelegate(LaunchOptions options);
  ~DesktopAppDelegate() override;

  // Makes the window, the navigation controller and the main screen, as the main interface
  // description of a phone app would.
  void loadMainInterface();
  // The launch, in order: the navigation controller becomes the window's root, the window
  // shows, the review prompt gets its link and decides whether to show itself.
  bool didFinishLaunchingWithOptions();

  // Nothing happens when the app leaves or re-enters the foreground.
  void applicationWillResignActive() {}
  void applicationDidEnterBackground() {}
  void applicationWillEnterForeground() {}
  void applicationDidBecomeActive() {}
  // The end of the run: the capture stops, every thread the screens started has ended and
  // the preferences are on disk before this returns; then the window goes.
  void applicationWillTerminate();

  Window* window() const { return window_.data(); }
  void setWindow(Window* window);
  NavigationController* navigationController() const { return navigationController_.data(); }
  TavimoViewController* mainScreen() const { return mainScreen_.data(); }

  const LaunchOptions& options() const { return options_; }

  // Where the window of an idiom opens on the primary screen (fittedWindow), for pages of
  // the shape.
  static WindowPlacement windowPlacement(UserInterfaceIdiom idiom, PictureShape shape);

 private:
  // Gives the window the pages' shape: its minimum size, the height it keeps for a width,
  // and its fitted size, opened centred (`opening`) or kept centred where it is.
  void shapeWindow(PictureShape shape, bool opening);

  LaunchOptions options_;
  QPointer<Window> window_;
  QPointer<NavigationController> navigationController_;
  QPointer<TavimoViewController> mainScreen_;
  bool terminated_ = false;
};

}  // namespace tavimo
