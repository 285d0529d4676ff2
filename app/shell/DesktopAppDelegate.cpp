#include "DesktopAppDelegate.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <algorithm>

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

// The short side of one page of the strip: the picture's own shape at about a phone's or a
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

namespace {

WindowPlacement placementOn(const QScreen* screen, UserInterfaceIdiom idiom, PictureShape shape) {
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  const bool tablet = idiom == UserInterfaceIdiom::Pad;
  return fittedWindow(desiredPageWidth(idiom), shape, NavigationBar::kHeight + Toolbar::kHeight,
                      ScreenArea{available.x(), available.y(), available.width(), available.height()}, kFrameAllowance,
                      tablet ? kPopoverRoom : 0);
}

}  // namespace

WindowPlacement DesktopAppDelegate::windowPlacement(UserInterfaceIdiom idiom, PictureShape shape) {
  return placementOn(QGuiApplication::primaryScreen(), idiom, shape);
}

void DesktopAppDelegate::shapeWindow(PictureShape shape, bool opening) {
  Window* window = window_.data();
  if (window == nullptr) return;
  const int chrome = NavigationBar::kHeight + Toolbar::kHeight;
  const PageAspect aspect = pageAspect(shape);
  const PageSize smallest = pageOfShortSide(kMinimumPageWidth, shape);
  window->setMinimumSize(smallest.width, smallest.height + chrome);
  window->setHeightForWidth([chrome, aspect](int width) { return width * aspect.down / aspect.across + chrome; });
  if (opening) {
    const WindowPlacement placed = windowPlacement(options_.idiom, shape);
    window->setPlacement(QPoint(placed.x, placed.y), QSize(placed.width, placed.height));
    return;
  }
  // A new shape while running: the window keeps its screen and its centre, as far as the
  // screen allows.
  const QScreen* screen = window->screen();
  const WindowPlacement placed = placementOn(screen, options_.idiom, shape);
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
  const QSize outer(placed.width + kFrameAllowance, placed.height + kFrameAllowance);
  const QRect current = window->isFullScreen() ? QRect(QPoint(placed.x, placed.y), outer) : window->frameGeometry();
  QPoint corner = current.center() - QPoint(outer.width() / 2, outer.height() / 2);
  corner.setX(
      std::clamp(corner.x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width())));
  corner.setY(
      std::clamp(corner.y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height())));
  window->setPlacement(corner, QSize(placed.width, placed.height));
}

void DesktopAppDelegate::loadMainInterface() {
  auto* window = new Window;
  window->setWindowTitle(QStringLiteral("Tavimo"));
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  mainScreen_ = new TavimoViewController;
  navigationController_ = new NavigationController(mainScreen_);

  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), window);
  quit->setContext(Qt::ApplicationShortcut);
  // exit(), not quit(): quit() first closes every window, and an open alert would take that
  // for an answer.
  connect(
      quit, &QShortcut::activated, qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  setWindow(window);
  shapeWindow(mainScreen_->pictureShape(), true);
  connect(mainScreen_, &TavimoViewController::pictureShapeChanged, this,
          [this](PictureShape shape) { shapeWindow(shape, false); });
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
