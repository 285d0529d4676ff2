#include "DesktopAppDelegate.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>

#include "Libraries/ReviewsAlert/ReviewLink.h"
#include "Libraries/ReviewsAlert/ReviewsAlert.h"
#include "app/browser/PagerGeometry.h"
#include "app/browser/TavimoViewController.h"
#include "platform/core/AlertView.h"
#include "platform/core/URLOpener.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/PopoverController.h"
#include "platform/qt/QtAlertView.h"
#include "platform/qt/QtURLOpener.h"
#include "platform/qt/Toolbar.h"
#include "platform/qt/Window.h"

namespace tavimo {
namespace {

// The width of one page of the strip: the picture's own shape at about a phone's or a
// tablet's size.
int desiredPageWidth(UserInterfaceIdiom idiom) {
  return idiom == UserInterfaceIdiom::Pad ? kTabletPageWidth : kPhonePageWidth;
}

// Room the window manager's frame takes around the window, so a fitted window fits whole.
constexpr int kFrameAllowance = 48;

// What the settings popover needs beside a tablet's window: the screen's 320 points wide
// content in the panel's padding, with its arrow and its margin to the screen's edge.
constexpr int kPopoverRoom =
    320 + 2 * PopoverController::kFramePadding + PopoverController::kArrowSize + PopoverController::kWindowMargin;

}  // namespace

DesktopAppDelegate::DesktopAppDelegate(LaunchOptions options) : options_(std::move(options)) {
  TavimoAppDelegate::setInstance(this);
}

DesktopAppDelegate::~DesktopAppDelegate() {
  applicationWillTerminate();
  TavimoAppDelegate::setInstance(nullptr);
}

void DesktopAppDelegate::setWindow(Window* window) {
  if (window_ == window) return;
  delete window_.data();
  window_ = window;
}

WindowPlacement DesktopAppDelegate::windowPlacement(UserInterfaceIdiom idiom) {
  QRect available(0, 0, 1280, 1024);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry();
  const bool tablet = idiom == UserInterfaceIdiom::Pad;
  return fittedWindow(desiredPageWidth(idiom), NavigationBar::kHeight + Toolbar::kHeight,
                      ScreenArea{available.x(), available.y(), available.width(), available.height()}, kFrameAllowance,
                      tablet ? kPopoverRoom : 0);
}

void DesktopAppDelegate::loadMainInterface() {
  auto* window = new Window;
  window->setWindowTitle(QStringLiteral("Tavimo"));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  mainScreen_ = new TavimoViewController;
  navigationController_ = new NavigationController(mainScreen_);

  const int chrome = NavigationBar::kHeight + Toolbar::kHeight;
  const WindowPlacement placed = windowPlacement(options_.idiom);
  window->resize(placed.width, placed.height);
  window->move(placed.x, placed.y);
  window->setMinimumSize(kMinimumPageWidth, kMinimumPageWidth * 4 / 3 + chrome);
  window->setHeightForWidth([chrome](int width) { return width * 4 / 3 + chrome; });

  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
  quit->setContext(Qt::ApplicationShortcut);
  // exit(), not quit(): quit() first closes every window, and an open alert would take that
  // for an answer.
  connect(
      quit, &QShortcut::activated, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  setWindow(window);
}

bool DesktopAppDelegate::didFinishLaunchingWithOptions() {
  // The prompt's alert shows over the main window; addresses open through the desktop.
  AlertView::setPresenter(QtAlertView::presenter(window_));
  URLOpener::setShared(std::make_shared<QtURLOpener>());

  window_->setRootViewController(navigationController_);
  window_->makeKeyAndVisible();
  ReviewsAlert::instance()->setAlertURL(reviewLinkFromBuildSettings());
  ReviewsAlert::instance()->showReviewsAlert();
  return true;
}

void DesktopAppDelegate::applicationWillTerminate() {
  if (terminated_) return;
  terminated_ = true;
  if (mainScreen_) mainScreen_->shutDown();
  UserDefaults::standardUserDefaults().synchronize();
  setWindow(nullptr);
}

}  // namespace tavimo
