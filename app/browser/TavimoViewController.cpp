#include "TavimoViewController.h"

#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QResizeEvent>
#include <QShortcut>
#include <QThread>
#include <QCoreApplication>
#include <chrono>

#include "app/browser/EffectOverview.h"
#include "BuildSettings.h"
#include "app/browser/PagerGeometry.h"
#include "app/browser/ShutterCountdown.h"
#include "app/capture/CameraPicker.h"
#include "app/effects/Effects.h"
#include "app/settings/SettingsViewController.h"
#include "app/shell/TavimoAppDelegate.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/core/FrameStats.h"
#include "platform/core/Log.h"
#include "platform/core/Threads.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/ImageItem.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/ShareMenu.h"
#include "platform/qt/SharingKit.h"
#include "platform/qt/Toolbar.h"
#include "ui_TavimoViewController.h"

namespace tavimo {
namespace {

// The effect of each page, as positions in the strip's order of the nine (Effects.h): the
// end pages repeat the last and the first effect.
constexpr std::array<size_t, TavimoViewController::kPageCount> kPageEffects{8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0};

constexpr float kContentHeight = 300.0f;

}  // namespace

TavimoViewController::TavimoViewController(QWidget* parent)
    : ViewController(parent), ui_(std::make_unique<Ui::TavimoViewController>()) {
  ui_->setupUi(this);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Main Screen"));
  toolbar = ui_->toolbar;
  scrollView = ui_->scrollView;
  ui_->stripArea->installEventFilter(this);

  // The toolbar's items: the shutter in the middle, the camera switch beside it.
  pictureButton = new BarButtonItem(QStringLiteral(":/icons/shutter.svg"), QStringLiteral("Shutter"),
                                    BarButtonItem::Style::Plain,
                                    [this](BarButtonItem* sender) { pictureButtonClicked(sender); }, this);
  fixedSpace = BarButtonItem::space(BarButtonItem::Kind::FixedSpace, 24, this);
  switchCameraButton = new BarButtonItem(QStringLiteral(":/icons/switch-camera.svg"), QStringLiteral("Switch Camera"),
                                         BarButtonItem::Style::Plain,
                                         [this](BarButtonItem* sender) { switchCamera(sender); }, this);
  switchCameraButton->setSecondaryAction([this](BarButtonItem* /*sender*/) { showCameraPicker(); });
  toolbar->setItems({BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, this), pictureButton, fixedSpace,
                     switchCameraButton, BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, this)});
  // Effect overview: its button at the bar's left end, balanced by a spacer at the right so
  // the shutter stays in the middle.
  allEffectsButton = new BarButtonItem(QStringLiteral(":/icons/all-effects.svg"), QStringLiteral("All Effects"),
                                       BarButtonItem::Style::Plain,
                                       [this](BarButtonItem* sender) { allEffectsClicked(sender); }, this);
  toolbar->setItems(QList<BarButtonItem*>{allEffectsButton} + toolbar->items() +
                    QList<BarButtonItem*>{BarButtonItem::space(BarButtonItem::Kind::FixedSpace, 40, this)});

  noCameraLabel_ = new QLabel(QStringLiteral("No camera found"), this);
  noCameraLabel_->setAlignment(Qt::AlignCenter);
  noCameraLabel_->setAccessibleName(noCameraLabel_->text());
  noCameraLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 18pt; background: transparent;"));
  noCameraLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noCameraLabel_->hide();

  // The desktop's keys take the same roads as the touches.
  const auto bind = [this](const QKeySequence& keys, auto&& action) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, std::forward<decltype(action)>(action));
  };
  bind(QKeySequence(Qt::Key_Left), [this] { scrollView->swipe(-1); });
  bind(QKeySequence(Qt::Key_Right), [this] { scrollView->swipe(+1); });
  bind(QKeySequence(Qt::Key_Space), [this] { pictureButton->trigger(); });
  bind(QKeySequence(Qt::Key_C), [this] { switchCamera(switchCameraButton); });
  bind(QKeySequence(Qt::Key_G), [this] { allEffectsClicked(allEffectsButton); });

  // The shutter's countdown: Shift+Space, a right-click, or the shutter held down.
  const auto shoot = [this] { pictureButtonClicked(pictureButton); };
  countdown_ = new ShutterCountdown(scrollView, shoot, this);
  const auto startCountdown = [this] {
    if (!shareMenu_) countdown_->start();
  };
  bind(QKeySequence(Qt::SHIFT | Qt::Key_Space), startCountdown);
  pictureButton->setSecondaryAction([startCountdown](BarButtonItem* /*sender*/) { startCountdown(); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { onSettings(navigationItem().rightBarButtonItem); });
  bind(QKeySequence(Qt::Key_K), [this] { showCameraPicker(); });

  scrollView->setTapHandler([this](int tapCount) { touchesEnded(tapCount); });
}

TavimoViewController::~TavimoViewController() {
  shutDown();
  alive_->store(false);
  for (NotificationCenter::ObserverToken token : sharingObservers_) {
    if (token != 0) NotificationCenter::defaultCenter().removeObserver(token);
  }
  capture.reset();
}

void TavimoViewController::viewDidLoad() {
  initialized = false;

  auto* settingsButton = new BarButtonItem(QStringLiteral(":/icons/19-gear.png"), QStringLiteral("Settings"),
                                           BarButtonItem::Style::Bordered,
                                           [this](BarButtonItem* sender) { onSettings(sender); }, this);
  setRightBarButtonItem(settingsButton);

  if (CaptureDevice::devicesWithMediaType(MediaType::Video).size() < 2) {
    QList<BarButtonItem*> items = toolbar->items();
    items.removeAll(switchCameraButton);
    items.removeAll(fixedSpace);
    toolbar->setItems(items);
  }

  layoutStrip();
  const auto W = static_cast<float>(scrollView->frameSize().width());
  const auto H = static_cast<float>(scrollView->frameSize().height());
  processors.clear();
  for (size_t effect : kPageEffects) processors.push_back(makeEffect(effect, Size{W, H}));

  scrollView->setPagingEnabled(true);
  scrollView->setContentSize(QSizeF(W * static_cast<float>(numberOfProcessors()), kContentHeight));
  scrollView->setShowsHorizontalScrollIndicator(false);
  scrollView->setShowsVerticalScrollIndicator(false);
  scrollView->setScrollsToTop(false);
  scrollView->setDelegate(this);

  currentPage = initialPage(UserDefaults::standardUserDefaults().integerForKey("ScrollPage"), kPageCount);

  for (int32_t k = 0; k < kPageCount; ++k) {
    auto* view = new ImageView;
    imageViews.push_back(view);
    const QRectF frame(static_cast<float>(k) * W, 0.0f, W, H);
    view->setAccessibleName(QString::fromStdString(processors[static_cast<size_t>(k)]->processorName()));
    scrollView->addSubview(view, frame);
    Log("%f,%f,%f,%f", frame.x(), frame.y(), frame.width(), frame.height());
  }

  scrollView->setContentOffset(QPointF(static_cast<float>(currentPage) * W, 0.0f), false);

  imageProcessor = processors[static_cast<size_t>(currentPage)].get();
  setTitle(QString::fromStdString(imageProcessor->processorName()));
  currentImageView = imageViews[currentPage];
  livePage_.store(currentPage, std::memory_order_release);

  capture = std::make_unique<Capture>();
  capture->setDelegate(this);
  restartCapture();

  toolbar->raise();

  NotificationCenter& center = NotificationCenter::defaultCenter();
  const std::array<std::string_view, 3> names{kSharingDidFinishNotification, kSharingDidFailNotification,
                                              kSharingDidCancelNotification};
  for (size_t i = 0; i < names.size(); ++i) {
    sharingObservers_[i] = center.addObserver(std::string(names[i]), [this, alive = alive_](const Notification& n) {
      if (alive->load()) sharingFinished(n);
    });
  }

  initialized = true;
}

void TavimoViewController::restartCapture() {
  capture->setupCaptureSession();
  updateNoCameraNotice();
}

void TavimoViewController::updateNoCameraNotice() {
  noCameraLabel_->setVisible(CaptureDevice::devicesWithMediaType(MediaType::Video).empty());
  noCameraLabel_->raise();
}

bool TavimoViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->stripArea && event->type() == QEvent::Resize) layoutStrip();
  return ViewController::eventFilter(watched, event);
}

void TavimoViewController::resizeEvent(QResizeEvent* event) {
  ViewController::resizeEvent(event);
  layoutStrip();
}

void TavimoViewController::layoutStrip() {
  // The strip is the largest 3:4 rectangle the area holds, centred, so a picture stretched
  // to fill its page keeps its shape whatever the window's shape.
  const QSize area = ui_->stripArea->size();
  if (area.isEmpty()) return;
  int w = area.width();
  int h = w * 4 / 3;
  if (h > area.height()) {
    h = area.height();
    w = h * 3 / 4;
  }
  const QRect frame((area.width() - w) / 2, (area.height() - h) / 2, w, h);
  noCameraLabel_->setGeometry(QRect(ui_->stripArea->mapTo(this, frame.topLeft()), frame.size()));
  if (scrollView->geometry() == frame) return;
  scrollView->setGeometry(frame);
  if (!isViewLoaded() || imageViews.isEmpty()) return;
  const auto W = static_cast<float>(w);
  const auto H = static_cast<float>(h);
  scrollView->setContentSize(QSizeF(W * static_cast<float>(numberOfProcessors()), kContentHeight));
  for (int32_t k = 0; k < imageViews.size(); ++k) {
    PagedScrollView::setSubviewFrame(imageViews[k], QRectF(static_cast<float>(k) * W, 0.0f, W, H));
  }
  scrollView->setContentOffset(QPointF(static_cast<float>(currentPage) * W, 0.0f), false);
}

void TavimoViewController::scrollViewWillBeginDragging(PagedScrollView* /*scrollView*/) { capture->stop(); }

void TavimoViewController::scrollViewDidScroll(PagedScrollView* /*scrollView*/) {
  if (!initialized) return;
  const auto W = static_cast<float>(scrollView->frameSize().width());
  const auto x = static_cast<float>(scrollView->contentOffset().x());
  if (W <= 0.0f) return;
  const int32_t L = leftPage(x, W);
  const int32_t n = pagesInView(x, W);
  for (int32_t k = L; k < L + n; ++k) {
    if (k < 0 || k >= imageViews.size() || imageViews[k]->image()) continue;
    runInBackground([this, k] { createTempImage(k); });
  }
}

void TavimoViewController::createTempImage(int32_t page) {
  std::lock_guard lock(renderMutex_);
  if (page < 0 || page >= imageViews.size() || imageViews[page]->image()) return;
  ImageRef image = capture->tempProcessedImage(*processors[static_cast<size_t>(page)]);
  runOnMainThread(
      [&] {
        if (alive_->load()) imageViews[page]->setImage(image);
      },
      true);
}

void TavimoViewController::scrollViewDidEndDecelerating(PagedScrollView* /*scrollView*/) {
  const auto W = static_cast<float>(scrollView->frameSize().width());
  const auto H = static_cast<float>(scrollView->frameSize().height());
  const auto x = static_cast<float>(scrollView->contentOffset().x());
  const int32_t N = numberOfProcessors();
  int32_t P = restingPage(x, W);
  if (P == 0) {
    scrollView->scrollRectToVisible(QRectF(static_cast<float>(N - 2) * W, 0.0f, W, H), false);
    P = N - 2;
  } else if (P == N - 1) {
    scrollView->scrollRectToVisible(QRectF(W, 0.0f, W, H), false);
    P = 1;
  }
  if (P == currentPage) {
    restartCapture();
    return;
  }
  currentImageView = imageViews[P];
  imageProcessor = processors[static_cast<size_t>(P)].get();
  for (int32_t k = 0; k < imageViews.size(); ++k) {
    if (k != P) imageViews[k]->setImage(nullptr);
  }
  UserDefaults::standardUserDefaults().setInteger(P, "ScrollPage");
  setTitle(QString::fromStdString(imageProcessor->processorName()));
  currentPage = P;
  livePage_.store(P, std::memory_order_release);
  restartCapture();
  emit pageChanged(P);
}

void TavimoViewController::restOnPage(int32_t page) {
  if (!initialized || page < 0 || page >= numberOfProcessors()) return;
  page = wrappedPage(page, numberOfProcessors());
  capture->stop();
  const auto W = static_cast<float>(scrollView->frameSize().width());
  scrollView->setContentOffset(QPointF(static_cast<float>(page) * W, 0.0f), false);
  scrollViewDidEndDecelerating(scrollView);
}

void TavimoViewController::pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  {
    std::lock_guard lock(frameTapMutex_);
    if (frameTap_) frameTap_(pixels, width, height, bytesPerRow, capture->flipValue());
  }
  const int32_t page = livePage_.load(std::memory_order_acquire);
  framePage_ = page;
  // The clock is read only while statistics are on.
  const bool timed = FrameStats::enabled();
  const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  processors[static_cast<size_t>(page)]->processPixels(pixels, width, height, bytesPerRow);
  if (timed) {
    FrameStats::recordEffect(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
  }
}

void TavimoViewController::imageAvailable(const ImageRef& image) {
  const int32_t page = framePage_;
  runOnMainThread([this, alive = alive_, image, page] {
    if (alive->load()) showPicture(page, image);
  }, false);
}

void TavimoViewController::showPicture(int32_t page, ImageRef image) {
  // A frame still in flight when the strip settled on another page belongs to the old one,
  // whose picture the settle has just cleared: it is not shown.
  if (page != currentPage) return;
  currentImageView->setImage(std::move(image));
  FrameStats::recordShown();
}

void TavimoViewController::switchCamera(BarButtonItem* /*sender*/) {
  capture->stop();
  TavimoAppDelegate* delegate = TavimoAppDelegate::instance();
  for (const auto& device : CaptureDevice::devicesWithMediaType(MediaType::Video)) {
    if (device->uniqueID() != delegate->selectedCameraID()) {
      UserDefaults::standardUserDefaults().setValue(device->uniqueID(), "cameraID");
      break;
    }
  }
  restartCapture();
}

void TavimoViewController::pictureButtonClicked(BarButtonItem* /*sender*/) {
  if (shareMenu_) return;
  countdown_->cancel();
  capture->stop();
  const auto W = static_cast<float>(scrollView->frameSize().width());
  const auto x = static_cast<float>(scrollView->contentOffset().x());
  const int32_t P = W > 0.0f ? restingPage(x, W) : currentPage;
  const ImageView* view = imageViews.value(P);
  const ImageRef picture = view ? view->image() : nullptr;
  if (!picture) {
    // The sharing kit needs a picture: before the first frame reaches the page there is
    // nothing to share, and nothing that would ever end a share and restart the camera.
    Log("The shutter found no picture on page %d yet: nothing to share", P);
    restartCapture();
    return;
  }
  ImageItem item(picture, QStringLiteral("Funny Image"));
  item.setText(QStringLiteral("Image taken with Tavimo. Get it at ") + QString::fromUtf8(build::kStoreLink));
  shareMenu_ = SharingKit::menuForItem(item, this);
  shareMenu_->showFromToolbar(toolbar, pictureButton);
}

ShareMenu* TavimoViewController::shareMenu() const { return shareMenu_.data(); }

void TavimoViewController::onSettings(BarButtonItem* sender) {
  auto* settings = new SettingsViewController;
  if (TavimoAppDelegate::iPad()) {
    auto* navigation = new NavigationController(settings);
    if (popoverController) {
      popoverController->dismissPopoverAnimated(true);
      popoverController.reset();
    }
    popoverController = std::make_unique<PopoverController>(navigation);
    popoverController->setDelegate(this);
    popoverController->presentPopoverFromBarButtonItem(sender, PopoverController::ArrowDirectionAny, true);
    return;
  }
  // The camera keeps running: the effects read the settings on every frame.
  if (NavigationController* navigation = navigationController()) {
    navigation->pushViewController(settings, true);
  } else {
    delete settings;
  }
}

void TavimoViewController::touchesEnded(int tapCount) {
  if (tapCount != 2) return;
  // One full-screen settings at a time; a tap cannot reach the strip under it anyway.
  if (settingsPresentation_) return;
  capture->stop();
  auto* settings = new SettingsViewController;
  settings->setSettingsDelegate(this);
  settingsPresentation_ = new ModalPresentation(new NavigationController(settings), this);
  settingsPresentation_->setModalTransitionStyle(ModalTransitionStyle::FlipHorizontal);
  // It covers the whole window: the main stack with its bars.
  QWidget* covered = navigationController() != nullptr ? static_cast<QWidget*>(navigationController()) : this;
  settingsPresentation_->presentOver(covered, true);
}

void TavimoViewController::settingsViewControllerDidFinish() {
  if (settingsPresentation_) settingsPresentation_->dismissAnimated(true);
  restartCapture();
}

bool TavimoViewController::popoverControllerShouldDismissPopover(PopoverController* /*popover*/) { return true; }

void TavimoViewController::showCameraPicker() {
  NavigationController* navigation = navigationController();
  if (navigation == nullptr || navigation->topViewController() != this) return;
  auto* picker = new CameraPicker(TableView::Style::Grouped);
  // A choice there takes effect at the next capture set-up: coming back here is one, so the
  // chosen camera shows at once. The connection goes with the picker.
  connect(navigation, &NavigationController::topViewControllerChanged, picker, [this](ViewController* top) {
    if (top == this) restartCapture();
  });
  navigation->pushViewController(picker, true);
}

void TavimoViewController::allEffectsClicked(BarButtonItem* /*sender*/) {
  NavigationController* navigation = navigationController();
  if (!initialized || navigation == nullptr || navigation->topViewController() != this) return;
  navigation->pushViewController(new EffectOverview(*this), true);
}

void TavimoViewController::setFrameTap(FrameTap tap) {
  {
    std::lock_guard lock(frameTapMutex_);
    frameTap_.swap(tap);
  }
  // The tap replaced is released here, outside the lock.
}

void TavimoViewController::sharingFinished(const Notification& /*notification*/) { restartCapture(); }

void TavimoViewController::shutDown() {
  if (capture) capture->stop();
  // A render may be waiting for the main thread to take its picture: keep serving it.
  const bool onAppThread =
      QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
  while (runningBackgroundThreads() > 0) {
    if (onAppThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    else MainLoop::runPending();
    QThread::msleep(1);
  }
}

}  // namespace tavimo
