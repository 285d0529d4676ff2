#include "TavimoViewController.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QShortcut>
#include <QSignalBlocker>
#include <chrono>

#include "BuildSettings.h"
#include "app/browser/EffectOverview.h"
#include "app/browser/Keys.h"
#include "app/browser/OverviewGeometry.h"
#include "app/browser/PagerGeometry.h"
#include "app/browser/ShotFeedback.h"
#include "app/browser/Shutter.h"
#include "app/browser/VideoRecording.h"
#include "app/capture/CameraChoice.h"
#include "app/capture/CameraPicker.h"
#include "app/effects/Effects.h"
#include "app/gallery/GalleryModel.h"
#include "app/gallery/GalleryViewController.h"
#include "app/settings/DesktopPreferences.h"
#include "app/settings/PreferencesDialog.h"
#include "app/settings/SettingsViewController.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/core/Device.h"
#include "platform/core/FrameStats.h"
#include "platform/core/Log.h"
#include "platform/core/Threads.h"
#include "platform/core/UserDefaults.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/DesktopFiles.h"
#include "platform/qt/FailureBox.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/NoteBar.h"
#include "platform/qt/SaveToPicturesService.h"
#include "platform/qt/SharingKit.h"
#include "platform/qt/ThumbnailLoader.h"
#include "platform/qt/Toolbar.h"
#include "platform/qt/Window.h"
#include "ui_TavimoViewController.h"

namespace tavimo {
namespace {

constexpr auto kPageEffects = stripPageEffects();

// Every page owns an effect object of its own, made for the page's size.
std::vector<std::unique_ptr<ImageProcessor>> makePageEffects(Size size) {
  std::vector<std::unique_ptr<ImageProcessor>> effects;
  effects.reserve(kPageEffects.size());
  for (size_t effect : kPageEffects) effects.push_back(makeEffect(effect, size));
  return effects;
}

constexpr float kContentHeight = 300.0f;

// The toolbar: the shutter largest and in the middle, the side buttons alike, and the
// spacers on either side equal, so the shutter stays centred with or without the switch.
constexpr QSize kShutterSize(48, 40);
constexpr QSize kShutterIconSize(36, 36);
constexpr QSize kSideButtonSize(40, 36);
constexpr int kSideGap = 24;

constexpr const char* kLicence = "Free software under the MIT License.";

}  // namespace

TavimoViewController::TavimoViewController(QWidget* parent)
    : ViewController(parent),
      ui_(std::make_unique<Ui::TavimoViewController>()),
      camera_([this] { startCamera(); },
              [this] {
                if (capture) capture->stop();
              }) {
  ui_->setupUi(this);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Main Screen"));
  toolbar = ui_->toolbar;
  scrollView = ui_->scrollView;
  strip_.setPageSize(static_cast<float>(scrollView->width()), static_cast<float>(scrollView->height()));
  ui_->stripArea->installEventFilter(this);
  QPalette dark = ui_->stripArea->palette();
  dark.setColor(QPalette::Window, Qt::black);
  ui_->stripArea->setPalette(dark);

  pictureButton = new BarButtonItem(
      QStringLiteral(":/icons/shutter.svg"), QStringLiteral("Shutter"), BarButtonItem::Style::Plain,
      [this](BarButtonItem* sender) { pictureButtonClicked(sender); }, this);
  fixedSpace = BarButtonItem::space(BarButtonItem::Kind::FixedSpace, kSideGap, this);
  switchCameraButton = new BarButtonItem(
      QStringLiteral(":/icons/switch-camera.svg"), QStringLiteral("Switch Camera"), BarButtonItem::Style::Plain,
      [this](BarButtonItem* sender) { switchCamera(sender); }, this);
  switchCameraButton->setSecondaryAction([this](BarButtonItem* /*sender*/) { showCameraPicker(); });
  allEffectsButton = new BarButtonItem(
      QStringLiteral(":/icons/all-effects.svg"), QStringLiteral("All Effects"), BarButtonItem::Style::Plain,
      [this](BarButtonItem* sender) { allEffectsClicked(sender); }, this);
  leftSpace_ = BarButtonItem::space(BarButtonItem::Kind::FixedSpace, kSideGap, this);
  switchBalance_ = BarButtonItem::space(BarButtonItem::Kind::FixedSpace, kSideButtonSize.width() + kSideGap, this);
  galleryButton_ = new BarButtonItem(
      QStringLiteral(":/icons/gallery.svg"), QStringLiteral("Gallery"), BarButtonItem::Style::Plain,
      [this](BarButtonItem* sender) { galleryClicked(sender); }, this);
  gallerySpace_ = BarButtonItem::space(BarButtonItem::Kind::FixedSpace, kSideGap, this);
  recordButton = new BarButtonItem(
      QStringLiteral(":/icons/record.svg"), QStringLiteral("Record"), BarButtonItem::Style::Plain,
      [this](BarButtonItem* sender) { recordButtonClicked(sender); }, this);
  recordBalance_ = BarButtonItem::space(BarButtonItem::Kind::FixedSpace, kSideButtonSize.width(), this);
  recording_ = new VideoRecording(
      frameTaps_, [this] { return currentImageView ? currentImageView->image() : nullptr; }, this);
  if (!recording_->missing().isEmpty()) recordButton->setEnabled(false, recording_->missing());
  connect(recording_, &VideoRecording::recordingChanged, this, [this](bool recording) {
    recordButton->setImage(
        recording ? QStringLiteral(":/icons/stop-recording.svg") : QStringLiteral(":/icons/record.svg"),
        recording ? QStringLiteral("Stop Recording") : QStringLiteral("Record"));
    // A finished video gets the note a saved picture gets; not at the quit, which ends it.
    if (!recording && !closing_.load() && !recording_->lastFile().isEmpty())
      showSavedNote(recording_->lastFile(), QStringLiteral("Videos/Tavimo"));
  });
  // A right-click or a long press: whether recordings take sound.
  recordButton->setSecondaryAction([this](BarButtonItem* sender) {
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("Recording Options"));
    QAction* sound = menu.addAction(QStringLiteral("Record Sound"));
    sound->setCheckable(true);
    sound->setChecked(VideoRecording::recordsSound());
    connect(sound, &QAction::toggled, this, [](bool on) { VideoRecording::setRecordsSound(on); });
    QWidget* anchor = sender->button();
    menu.exec(anchor ? anchor->mapToGlobal(QPoint(0, 0)) : QCursor::pos());
  });
  buildToolbar(true);

  noCameraLabel_ = new QLabel(QStringLiteral("No camera found"), this);
  noCameraLabel_->setAlignment(Qt::AlignCenter);
  noCameraLabel_->setAccessibleName(noCameraLabel_->text());
  noCameraLabel_->setStyleSheet(QStringLiteral("color: white; font-size: 18pt; background: transparent;"));
  noCameraLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  noCameraLabel_->hide();

  shutter_ = new Shutter(
      camera_,
      [this] {
        const int32_t page = strip_.restingPageAt(static_cast<float>(scrollView->contentOffset().x()));
        const ImageView* view = imageViews.value(page);
        return Shutter::Resting{page, view ? view->image() : nullptr};
      },
      scrollView, this, toolbar, pictureButton);

  // The desktop's keys take the same roads as the touches.
  const auto bind = [this](const QKeySequence& keys, auto&& action) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, std::forward<decltype(action)>(action));
  };
  bind(QKeySequence(Qt::Key_Left), [this] { step(-1); });
  bind(QKeySequence(Qt::Key_Right), [this] { step(+1); });
  bind(QKeySequence(Qt::Key_Space), [this] { pictureButton->trigger(); });
  bind(QKeySequence(Qt::Key_C), [this] { switchCamera(switchCameraButton); });
  bind(QKeySequence(Qt::Key_G), [this] { allEffectsClicked(allEffectsButton); });
  bind(QKeySequence(Qt::Key_R), [this] { recordButton->trigger(); });
  // The countdown: Shift+Space, a right-click, or the shutter held down.
  bind(QKeySequence(Qt::SHIFT | Qt::Key_Space), [this] { shutter_->startCountdown(); });
  pictureButton->setSecondaryAction([this](BarButtonItem* /*sender*/) { shutter_->startCountdown(); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { onSettings(navigationItem().rightBarButtonItem); });
  bind(QKeySequence(Qt::Key_K), [this] { showCameraPicker(); });
  bind(QKeySequence(Qt::Key_P), [this] { galleryClicked(galleryButton_); });

  shotFeedback_ = std::make_unique<DesktopShotFeedback>(scrollView);
  note_ = new NoteBar(ui_->stripArea);
  shutter_->setOnFrozen([this] { shotTaken(); });
  shutter_->setOnSaved([this](const QString& path) {
    const bool inPictures =
        QFileInfo(path).absolutePath() == QFileInfo(SaveToPicturesService::folder()).absoluteFilePath();
    showSavedNote(path, inPictures ? QStringLiteral("Pictures/Tavimo") : QFileInfo(path).absolutePath());
  });

  scrollView->setTapHandler([this](int tapCount) { touchesEnded(tapCount); });

  // F11 works on every screen of the window, so the action goes on the window once it has
  // one; the main menu has an entry that does the same.
  fullScreenAction_ = new QAction(QStringLiteral("Full Screen"), this);
  fullScreenAction_->setCheckable(true);
  fullScreenAction_->setShortcut(QKeySequence(Qt::Key_F11));
  fullScreenAction_->setShortcutContext(Qt::WindowShortcut);
  connect(fullScreenAction_, &QAction::toggled, this, &TavimoViewController::setFullScreen);

  applyPictureShape();
}

TavimoViewController::~TavimoViewController() {
  shutDown();
  alive_->store(false);
  for (NotificationCenter::ObserverToken token : sharingObservers_) {
    if (token != 0) NotificationCenter::defaultCenter().removeObserver(token);
  }
  capture.reset();
}

void TavimoViewController::buildToolbar(bool withCameraSwitch) {
  const auto flexible = [this] { return BarButtonItem::space(BarButtonItem::Kind::FlexibleSpace, 0, this); };
  // All Effects and the record button at the left edge and the gallery at the right; the
  // switch, when there is one, beside the gallery, balanced by a space on the left, and the
  // record button balanced by a space beside the gallery.
  QList<BarButtonItem*> items{allEffectsButton, leftSpace_, recordButton};
  if (withCameraSwitch) items << switchBalance_;
  items << flexible() << pictureButton << flexible();
  if (withCameraSwitch) items << fixedSpace << switchCameraButton;
  items << recordBalance_ << gallerySpace_ << galleryButton_;
  toolbar->setItems(items);
  for (BarButtonItem* item : items) {
    if (item->button() == nullptr) continue;
    item->button()->setFixedSize(item == pictureButton ? kShutterSize : kSideButtonSize);
  }
  pictureButton->button()->setIconSize(kShutterIconSize);
}

void TavimoViewController::viewDidLoad() {
  initialized = false;

  auto* settingsButton = new BarButtonItem(
      QStringLiteral(":/icons/19-gear.png"), QStringLiteral("Settings"), BarButtonItem::Style::Bordered,
      [this](BarButtonItem* sender) { onSettings(sender); }, this);
  setRightBarButtonItem(settingsButton);

  if (CaptureDevice::devicesWithMediaType(MediaType::Video).size() < 2) buildToolbar(false);

  layoutStrip();
  const float W = strip_.pageWidth();
  const float H = strip_.pageHeight();
  processors = makePageEffects(Size{W, H});

  scrollView->setPagingEnabled(true);
  scrollView->setContentSize(QSizeF(W * static_cast<float>(numberOfProcessors()), kContentHeight));
  scrollView->setShowsHorizontalScrollIndicator(false);
  scrollView->setShowsVerticalScrollIndicator(false);
  scrollView->setScrollsToTop(false);
  scrollView->setDelegate(this);

  const int32_t page = strip_.open();

  for (int32_t k = 0; k < kPageCount; ++k) {
    auto* view = new ImageView;
    imageViews.push_back(view);
    const QRectF frame(strip_.offsetOfPage(k), 0.0f, W, H);
    view->setAccessibleName(QString::fromStdString(processors[static_cast<size_t>(k)]->processorName()));
    scrollView->addSubview(view, frame);
    Log("%f,%f,%f,%f", frame.x(), frame.y(), frame.width(), frame.height());
  }

  scrollView->setContentOffset(QPointF(strip_.offsetOfPage(page), 0.0f), false);

  imageProcessor = processors[static_cast<size_t>(page)].get();
  setTitle(QString::fromStdString(imageProcessor->processorName()));
  currentImageView = imageViews[page];
  livePage_.store(page, std::memory_order_release);

  capture = std::make_unique<Capture>();
  capture->setDelegate(this);
  camera_.restart();

  toolbar->raise();
  if (auto* w = qobject_cast<Window*>(window())) {
    w->addAction(fullScreenAction_);
    connect(w, &Window::fullScreenChanged, this, &TavimoViewController::fullScreenChanged);
    if (w->isFullScreen()) fullScreenChanged(true);
  }

  // The gallery button shows the newest picture or video; the listing follows the folders.
  thumbnails_ = new ThumbnailLoader(ThumbnailCache(), this);
  recent_ = new GalleryModel(GalleryViewController::defaultFolders(), thumbnails_, this);
  connect(recent_, &GalleryModel::newestChanged, this, &TavimoViewController::refreshGalleryButton);
  refreshGalleryButton();

  auto* menuButton = new BarButtonItem(
      QStringLiteral(":/icons/main-menu.svg"), QStringLiteral("Main Menu"), BarButtonItem::Style::Plain,
      [this](BarButtonItem* sender) { mainMenuClicked(sender); }, this);
  setLeftBarButtonItem(menuButton);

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

void TavimoViewController::startCamera() {
  // Nothing starts the camera again once the quit has begun.
  if (!capture || closing_.load()) return;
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
  // Full screen, the toolbar lies over the bottom of the picture instead of below it.
  if (fullScreen_) toolbar->setGeometry(0, height() - Toolbar::kHeight, width(), Toolbar::kHeight);
  layoutStrip();
}

void TavimoViewController::applyPictureShape() {
  const PictureShape shape = currentPictureFormat(UserDefaults::standardUserDefaults()).shape;
  if (shape == shape_) return;
  shape_ = shape;
  // The pictures on the pages were made for the other shape.
  for (ImageView* view : imageViews) view->setImage(nullptr);
  layoutStrip();
  emit pictureShapeChanged(shape_);
}

void TavimoViewController::setFullScreen(bool fullScreen) {
  auto* w = qobject_cast<Window*>(window());
  if (w == nullptr) {
    const QSignalBlocker quiet(fullScreenAction_);
    fullScreenAction_->setChecked(false);
    return;
  }
  w->setFullScreen(fullScreen);
}

void TavimoViewController::fullScreenChanged(bool fullScreen) {
  if (fullScreen_ == fullScreen) return;
  fullScreen_ = fullScreen;
  {
    const QSignalBlocker quiet(fullScreenAction_);
    fullScreenAction_->setChecked(fullScreen);
  }
  // The picture takes the whole screen and the bars lie over it, so going full screen never
  // makes the picture smaller than the screen allows.
  if (NavigationController* navigation = navigationController()) navigation->setBarOverRoot(fullScreen);
  if (fullScreen) {
    ui_->verticalLayout->removeWidget(toolbar);
    toolbar->setGeometry(0, height() - Toolbar::kHeight, width(), Toolbar::kHeight);
  } else {
    ui_->verticalLayout->addWidget(toolbar);
  }
  toolbar->raise();
  // Around a picture of another shape than the screen's, the screen is dark, as a viewfinder's is.
  ui_->stripArea->setAutoFillBackground(fullScreen);
  layoutStrip();
}

void TavimoViewController::layoutStrip() {
  const QSize area = ui_->stripArea->size();
  if (area.isEmpty()) return;
  const PageFrame page = centredPageFrame(area.width(), area.height(), pageAspect(shape_));
  const QRect frame(page.x, page.y, page.width, page.height);
  // What of the picture the bars leave in view: where the notes and the recording's sign go.
  QRect uncovered = frame;
  if (fullScreen_) {
    uncovered.setTop(std::max(uncovered.top(), NavigationBar::kHeight));
    uncovered.setBottom(std::min(uncovered.bottom(), area.height() - Toolbar::kHeight - 1));
  }
  noCameraLabel_->setGeometry(QRect(ui_->stripArea->mapTo(this, frame.topLeft()), frame.size()));
  recording_->placeIndicator(QRect(ui_->stripArea->mapTo(this, uncovered.topLeft()), uncovered.size()));
  if (note_) note_->setArea(uncovered);
  if (scrollView->geometry() == frame) return;
  strip_.setPageSize(static_cast<float>(page.width), static_cast<float>(page.height));
  // A motion under way ends on its page as the strip takes its new size (the settle's
  // delegate call follows from there), so the page size is new before it.
  scrollView->setGeometry(frame);
  if (!isViewLoaded() || imageViews.isEmpty()) return;
  const float W = strip_.pageWidth();
  scrollView->setContentSize(QSizeF(W * static_cast<float>(numberOfProcessors()), kContentHeight));
  for (int32_t k = 0; k < imageViews.size(); ++k) {
    PagedScrollView::setSubviewFrame(imageViews[k], QRectF(strip_.offsetOfPage(k), 0.0f, W, strip_.pageHeight()));
  }
  scrollView->setContentOffset(QPointF(strip_.offsetOfPage(strip_.page()), 0.0f), false);
}

void TavimoViewController::scrollViewWillBeginDragging(PagedScrollView* /*scrollView*/) {
  camera_.hold(CameraHold::Settling);
}

void TavimoViewController::scrollViewDidScroll(PagedScrollView* /*scrollView*/) {
  if (!initialized) return;
  const StripController::PagesInView pages = strip_.pagesInViewAt(static_cast<float>(scrollView->contentOffset().x()));
  for (int32_t k = pages.first; k < pages.first + pages.count; ++k) {
    if (k >= imageViews.size() || imageViews[k]->image()) continue;
    ++rendersRunning_;
    runInBackground([this, k, alive = alive_] {
      createTempImage(k);
      runOnMainThread(
          [this, alive] {
            if (alive->load()) renderEnded();
          },
          false);
    });
  }
}

void TavimoViewController::createTempImage(int32_t page) {
  std::lock_guard lock(renderMutex_);
  if (closing_.load() || page < 0 || page >= imageViews.size() || imageViews[page]->image()) return;
  // Read before the backup: a change of picture format drops the backup before the next
  // session's number is given out, so a backup read under an older number may be a frame of
  // the old format (and would be turned for the new session's orientation).
  const uint64_t session = capture->sessionNumber();
  ImageRef image = capture->tempProcessedImage(*processors[static_cast<size_t>(page)]);
  runOnMainThread(
      [&] {
        // The last frame may still be one filmed for the other shape, just after a change.
        if (alive_->load() && isOfCurrentFormat(session) &&
            (!image || pictureSuitsShape(image->displayWidth(), image->displayHeight(), shape_)))
          imageViews[page]->setImage(image);
      },
      true);
}

void TavimoViewController::renderEnded() {
  if (--rendersRunning_ == 0 && rendersEnded_) rendersEnded_();
}

void TavimoViewController::scrollViewDidEndDecelerating(PagedScrollView* /*scrollView*/) {
  const StripController::Settle settle = strip_.settle(static_cast<float>(scrollView->contentOffset().x()));
  const int32_t P = settle.page;
  if (settle.jumpTo) {
    scrollView->scrollRectToVisible(
        QRectF(strip_.offsetOfPage(*settle.jumpTo), 0.0f, strip_.pageWidth(), strip_.pageHeight()), false);
  }
  if (settle.changed) {
    currentImageView = imageViews[P];
    imageProcessor = processors[static_cast<size_t>(P)].get();
    for (int32_t k = 0; k < imageViews.size(); ++k) {
      if (k != P) imageViews[k]->setImage(nullptr);
    }
    setTitle(QString::fromStdString(imageProcessor->processorName()));
    livePage_.store(P, std::memory_order_release);
  }
  // A key step that waited for this rest goes on at once, the camera still held for it; so
  // does a drag that caught the strip.
  takeWaitingStep();
  if (!scrollView->isDecelerating() && !scrollView->isDragging()) camera_.release(CameraHold::Settling);
}

void TavimoViewController::step(int32_t direction) {
  strip_.askStep(direction);
  takeWaitingStep();
}

void TavimoViewController::takeWaitingStep() {
  if (!initialized || scrollView->isDragging() || scrollView->isDecelerating()) return;
  const int32_t direction = strip_.takeStep();
  if (direction == 0) return;
  scrollView->swipe(direction);
  // A press held on the strip (not yet a drag) keeps it from moving: the step waits for
  // the release.
  if (!scrollView->isDecelerating()) strip_.askStep(direction);
}

void TavimoViewController::restOnPage(int32_t page) {
  if (!initialized || page < 0 || page >= numberOfProcessors()) return;
  camera_.hold(CameraHold::Settling);
  scrollView->setContentOffset(QPointF(strip_.offsetOfPage(page), 0.0f), false);
  scrollViewDidEndDecelerating(scrollView);
}

void TavimoViewController::pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  applyEffect(pixels, pixels, width, height, bytesPerRow);
}

void TavimoViewController::cameraPixelsAvailable(const uint8_t* camera, uint8_t* working, uint32_t width,
                                                 uint32_t height, uint32_t bytesPerRow) {
  applyEffect(camera, working, width, height, bytesPerRow);
}

void TavimoViewController::applyEffect(const uint8_t* camera, uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t bytesPerRow) {
  const int32_t orientation = capture->flipValue();
  if (frameTaps_->listening(FrameStage::Camera)) {
    frameTaps_->offer(FrameStage::Camera, TappedFrame{camera, width, height, bytesPerRow, orientation});
  }
  const int32_t page = livePage_.load(std::memory_order_acquire);
  framePage_ = page;
  // The clock is read only while statistics are on.
  const bool timed = FrameStats::enabled();
  const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  ImageProcessor& effect = *processors[static_cast<size_t>(page)];
  if (camera == pixels) {
    effect.processPixels(pixels, width, height, bytesPerRow);
  } else {
    effect.processPixelsFrom(camera, pixels, width, height, bytesPerRow);
  }
  if (timed) {
    FrameStats::recordEffect(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
  }
  if (frameTaps_->listening(FrameStage::Shown)) {
    frameTaps_->offer(FrameStage::Shown, TappedFrame{pixels, width, height, bytesPerRow, orientation});
  }
}

void TavimoViewController::imageAvailable(const ImageRef& image) {
  const int32_t page = framePage_;
  const uint64_t session = capture ? capture->sessionNumber() : 0;
  runOnMainThread(
      [this, alive = alive_, image, page, session] {
        // A frame of a session from before a change of picture format has the old size or
        // shape: it was on its way when the camera restarted.
        if (alive->load() && isOfCurrentFormat(session)) showPicture(page, image);
      },
      false);
}

bool TavimoViewController::isOfCurrentFormat(uint64_t session) const { return session > lastSessionOfOldFormat_; }

void TavimoViewController::pictureFormatChanged() {
  if (capture) lastSessionOfOldFormat_ = capture->sessionNumber();
  for (ImageView* view : imageViews) view->setImage(nullptr);
  applyPictureShape();
  camera_.restart();
}

void TavimoViewController::showPicture(int32_t page, ImageRef image) {
  // A frame still in flight when the strip settled on another page belongs to the old one,
  // whose picture the settle has just cleared: it is not shown.
  if (page != strip_.page()) return;
  // Nor is one filmed for the other shape, still on its way when the shape changed.
  if (image && !pictureSuitsShape(image->displayWidth(), image->displayHeight(), shape_)) return;
  currentImageView->setImage(std::move(image));
  FrameStats::recordShown();
}

void TavimoViewController::switchCamera(BarButtonItem* /*sender*/) {
  const std::optional<std::string> current = selectedCameraID();
  for (const auto& device : CaptureDevice::devicesWithMediaType(MediaType::Video)) {
    if (device->uniqueID() != current) {
      UserDefaults::standardUserDefaults().setValue(device->uniqueID(), "cameraID");
      break;
    }
  }
  camera_.restart();
}

void TavimoViewController::pictureButtonClicked(BarButtonItem* /*sender*/) { shutter_->press(); }

void TavimoViewController::onSettings(BarButtonItem* sender) {
  auto* settings = new SettingsViewController;
  if (Device::currentDevice().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
    auto* navigation = new NavigationController(settings);
    if (popoverController) {
      popoverController->dismissPopoverAnimated(true);
      delete popoverController.data();
    }
    popoverController = new PopoverController(navigation, this);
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
  // A key step that came while the strip was held goes now.
  takeWaitingStep();
  if (tapCount != 2) return;
  // One full-screen settings at a time; a tap cannot reach the strip under it anyway.
  if (settingsPresentation_) return;
  camera_.hold(CameraHold::SettingsFlip);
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
  camera_.release(CameraHold::SettingsFlip);
}

bool TavimoViewController::popoverControllerShouldDismissPopover(PopoverController* /*popover*/) { return true; }

void TavimoViewController::showCameraPicker() {
  NavigationController* navigation = navigationController();
  if (navigation == nullptr || navigation->topViewController() != this) return;
  auto* picker = new CameraPicker(TableView::Style::Grouped);
  // The running capture keeps its camera while the list is up; a choice there takes effect
  // at the restart that coming back here makes. The connection goes with the picker.
  connect(navigation, &NavigationController::topViewControllerChanged, picker, [this](ViewController* top) {
    if (top == this) camera_.restart();
  });
  navigation->pushViewController(picker, true);
}

void TavimoViewController::allEffectsClicked(BarButtonItem* /*sender*/) {
  NavigationController* navigation = navigationController();
  if (!initialized || navigation == nullptr || navigation->topViewController() != this) return;
  const QPointer<TavimoViewController> self(this);
  navigation->pushViewController(new EffectOverview(frameTaps_, overviewCellOfPage(strip_.page(), kPageCount),
                                                    Size{strip_.pageWidth(), strip_.pageHeight()}, shape_,
                                                    [self](int32_t cell) {
                                                      if (self) self->restOnPage(overviewPageOfCell(cell));
                                                    }),
                                 true);
}

void TavimoViewController::recordButtonClicked(BarButtonItem* /*sender*/) { recording_->toggle(); }

void TavimoViewController::sharingFinished(const Notification& /*notification*/) { shutter_->shareEnded(); }

void TavimoViewController::setShotFeedback(std::unique_ptr<ShotFeedback> feedback) {
  shotFeedback_ = std::move(feedback);
}

void TavimoViewController::shotTaken() {
  const UserDefaults& store = UserDefaults::standardUserDefaults();
  if (!shotFeedback_) return;
  if (DesktopPreferences::flash(store)) shotFeedback_->flash();
  if (DesktopPreferences::shutterSound(store)) shotFeedback_->playShutterSound();
}

void TavimoViewController::showSavedNote(const QString& path, const QString& where) {
  const QPointer<TavimoViewController> self(this);
  const auto failed = [self](const QString& title, const QString& error) {
    if (self && !error.isEmpty()) FailureBox::show(self, title, error);
  };
  note_->showNote(QStringLiteral("Saved to %1").arg(where),
                  {{QStringLiteral("Open"),
                    [path, failed] {
                      DesktopFiles::open(path, [failed](const QString& error) {
                        failed(QStringLiteral("Could Not Open the File"), error);
                      });
                    }},
                   {QStringLiteral("Show in Folder"), [path, failed] {
                      DesktopFiles::showInFolder(path, [failed](const QString& error) {
                        failed(QStringLiteral("Could Not Show the Folder"), error);
                      });
                    }}});
  if (recent_) recent_->rescan();
}

void TavimoViewController::galleryClicked(BarButtonItem* /*sender*/) {
  NavigationController* navigation = navigationController();
  if (!initialized || navigation == nullptr || navigation->topViewController() != this) return;
  navigation->pushViewController(new GalleryViewController(GalleryViewController::defaultFolders()), true);
}

void TavimoViewController::refreshGalleryButton() {
  if (!galleryButton_ || !recent_) return;
  if (recent_->rowCount() == 0) {
    galleryButton_->setIcon(QIcon(QStringLiteral(":/icons/gallery.svg")));
    return;
  }
  // The thumbnail arrives later from the loader; newestChanged brings it here again.
  const QPixmap newest = recent_->index(0).data(Qt::DecorationRole).value<QPixmap>();
  galleryButton_->setIcon(QIcon(newest));
}

void TavimoViewController::mainMenuClicked(BarButtonItem* sender) {
  QMenu menu(this);
  menu.setAccessibleName(QStringLiteral("Main Menu"));
  menu.addAction(QStringLiteral("Preferences..."), this, [this] {
    auto* dialog = new PreferencesDialog(UserDefaults::standardUserDefaults(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &PreferencesDialog::pictureFormatChanged, this, &TavimoViewController::pictureFormatChanged);
    dialog->open();
  });
  menu.addAction(QStringLiteral("Keyboard Shortcuts"), this, [this] {
    QString text;
    for (const KeyUse& k : kKeys)
      text += QStringLiteral("%1\t%2\n")
                  .arg(QString::fromUtf8(k.keys.data(), static_cast<qsizetype>(k.keys.size())),
                       QString::fromUtf8(k.action.data(), static_cast<qsizetype>(k.action.size())));
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Keyboard Shortcuts"), text.trimmed(),
                                QMessageBox::Close, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->open();
  });
  menu.addAction(QStringLiteral("Open Pictures Folder"), this, [this] {
    const QString folder = SaveToPicturesService::folder();
    QDir().mkpath(folder);
    const QPointer<TavimoViewController> self(this);
    DesktopFiles::open(folder, [self](const QString& error) {
      if (self && !error.isEmpty()) FailureBox::show(self, QStringLiteral("Could Not Open the Folder"), error);
    });
  });
  // An entry of this menu's own: a screen reader keeps its view of an action under the menu
  // it first met it in, so the window's F11 action itself is not shared with passing menus.
  QAction* fullScreen = menu.addAction(fullScreenAction_->text());
  fullScreen->setCheckable(true);
  fullScreen->setChecked(fullScreen_);
  fullScreen->setShortcut(fullScreenAction_->shortcut());
  fullScreen->setShortcutContext(Qt::WidgetShortcut);
  connect(fullScreen, &QAction::triggered, this, &TavimoViewController::setFullScreen);
  menu.addSeparator();
  menu.addAction(QStringLiteral("About Tavimo"), this, [this] {
    QMessageBox::about(this, QStringLiteral("About Tavimo"),
                       QStringLiteral("<b>Tavimo %1</b><p>A live-effects camera: nine real-time effects on the "
                                      "camera's picture.</p><p>%2</p><p><a href=\"%3\">%3</a></p>")
                           .arg(QCoreApplication::applicationVersion(), QString::fromLatin1(kLicence),
                                QString::fromUtf8(build::kStoreLink)));
  });
  QAbstractButton* anchor = sender ? sender->button() : nullptr;
  menu.exec(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
}

void TavimoViewController::shutDown() {
  closing_.store(true);
  // However the app ends, the video is ended properly first.
  recording_->stop();
  if (capture) capture->stop();
  if (rendersRunning_ == 0) return;
  // A render may be waiting for the main thread to take its picture: the main thread serves
  // it from a loop of its own (no input reaches the screens meanwhile) until the last
  // render has said it is done.
  QEventLoop loop;
  rendersEnded_ = [&loop] { loop.quit(); };
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  rendersEnded_ = nullptr;
}

}  // namespace tavimo
