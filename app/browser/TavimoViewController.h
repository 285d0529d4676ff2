#pragma once

#include <QList>
#include <QPointer>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/browser/CameraRun.h"
#include "app/browser/StripController.h"
#include "app/capture/Capture.h"
#include "app/capture/CaptureProtocol.h"
#include "app/capture/FrameTaps.h"
#include "app/capture/PictureFormat.h"
#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "app/settings/SettingsViewControllerProtocol.h"
#include "platform/core/NotificationCenter.h"
#include "platform/qt/ModalPresentation.h"
#include "platform/qt/PagedScrollView.h"
#include "platform/qt/PopoverController.h"
#include "platform/qt/ViewController.h"

class QAction;
class QLabel;

namespace Ui {
class TavimoViewController;
}

namespace tavimo {

class BarButtonItem;
class GalleryModel;
class ImageView;
class NoteBar;
class ShotFeedback;
class Shutter;
class ThumbnailLoader;
class Toolbar;
class VideoRecording;

enum class InterfaceOrientation : int32_t {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};

// The main screen: the live camera picture through one effect at a time, the effects laid
// side by side in a paged strip that wraps around. Eleven pages: 1 to 9 are the effects,
// 0 and 10 copies of the last and the first so a swipe past either end shows the neighbour
// before the strip jumps to the real page.
//
// The screen holds the widgets and answers the taps; the strip's logic (pages, settle,
// stored page, waiting key steps) is StripController's, whether the camera runs is
// CameraRun's, and the share is Shutter's.
class TavimoViewController : public ViewController,
                             public CaptureProtocol,
                             public ScrollViewDelegate,
                             public SettingsViewControllerProtocol,
                             public PopoverControllerDelegate {
  Q_OBJECT

 public:
  explicit TavimoViewController(QWidget* parent = nullptr);
  ~TavimoViewController() override;

  static constexpr int32_t kPageCount = static_cast<int32_t>(kStripPageCount);

  int32_t numberOfProcessors() const { return static_cast<int32_t>(processors.size()); }

  // Strip delegate.
  void scrollViewWillBeginDragging(PagedScrollView* scrollView) override;
  void scrollViewDidScroll(PagedScrollView* scrollView) override;
  void scrollViewDidEndDecelerating(PagedScrollView* scrollView) override;
  // Renders page `page`'s still from the last camera frame; runs on a background thread.
  void createTempImage(int32_t page);

  // Capture delegate, on the capture queue.
  void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  // The current effect writes the working copy from the camera's block: one pass, no copy first.
  void cameraPixelsAvailable(const uint8_t* camera, uint8_t* working, uint32_t width, uint32_t height,
                             uint32_t bytesPerRow) override;
  void imageAvailable(const ImageRef& image) override;

  // Toolbar and navigation-bar actions.
  void pictureButtonClicked(BarButtonItem* sender);
  // Starts or stops a video of what the current page shows (the toolbar's record button, R).
  void recordButtonClicked(BarButtonItem* sender);
  void switchCamera(BarButtonItem* sender);
  void onSettings(BarButtonItem* sender);
  void sharingFinished(const Notification& notification);
  // Taps on the picture, with the phone's tap count.
  void touchesEnded(int tapCount);
  // Settings: the double tap's full-screen settings are done; the tablet's settings popover
  // may always close; the camera list (the camera switch's right-click or long press, K).
  void settingsViewControllerDidFinish() override;
  bool popoverControllerShouldDismissPopover(PopoverController* popover) override;
  void showCameraPicker();
  static bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }

  // Rests the strip on `page` as a swipe there would leave it (page changed, pictures
  // cleared, page stored, title set, capture restarted). Pages 0 and 10 rest on their real
  // page. For screens that pick an effect without swiping.
  void restOnPage(int32_t page);
  // One page to the left (-1) or right (+1), the keys' road: every call is one page, taken
  // as soon as the strip is free to move.
  void step(int32_t direction);

  // Effect overview: the grid of all nine effects, pushed over this screen by the toolbar's
  // "All Effects" button and the key G.
  void allEffectsClicked(BarButtonItem* sender);
  // The live frames, for whoever taps them besides this screen (the effect overview, a
  // recorder): at FrameStage::Camera before the current effect, at FrameStage::Shown as
  // the current page shows them.
  const std::shared_ptr<FrameTaps>& frameTaps() const { return frameTaps_; }
  VideoRecording* videoRecording() const { return recording_; }

  // The gallery of the pictures and videos taken, pushed over this screen by the toolbar's
  // "Gallery" button (which shows the newest of them) and the key P; the camera runs on.
  void galleryClicked(BarButtonItem* sender);
  // The note at the bottom of the picture after a picture or video was saved: where it went,
  // with "Open" and "Show in Folder".
  void showSavedNote(const QString& path, const QString& where);
  // The flash and the sound of a shot, which the preferences "Flash" and "Shutter Sound"
  // turn off; the desktop's own unless replaced.
  void setShotFeedback(std::unique_ptr<ShotFeedback> feedback);
  // The main menu of the navigation bar's left button: preferences, the keys, the pictures
  // folder, about.
  void mainMenuClicked(BarButtonItem* sender);

  // The pages' shape: portrait (3:4 pages) or landscape (4:3), as the preferences or this
  // run's override say.
  PictureShape pictureShape() const { return shape_; }
  // Takes the current shape: the strip, its pages and the pictures' places are laid out in
  // it, keeping the current page; every picture of the other shape goes. Announced by
  // pictureShapeChanged when it is a new one.
  void applyPictureShape();
  // The preferences window chose a new size or shape for the picture: the camera starts
  // again in the new format, the pages take its shape, and no picture of the old format
  // stays on a page or reaches one later.
  void pictureFormatChanged();

  // Full screen: the picture fills the screen keeping its shape, with the bars over it. The
  // main menu's checkable "Full Screen" and the key F11 toggle it; Escape leaves it when
  // nothing else is open.
  void setFullScreen(bool fullScreen);
  bool isFullScreen() const { return fullScreen_; }
  QAction* fullScreenAction() const { return fullScreenAction_; }

  // Stops the capture and waits for every background render, serving the main thread
  // meanwhile (a render waits for it to take its picture). For the quit.
  void shutDown();

 signals:
  // The pages took a new shape; the window follows it.
  void pictureShapeChanged(PictureShape shape);

 protected:
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildToolbar(bool withCameraSwitch);
  void layoutStrip();
  void fullScreenChanged(bool fullScreen);
  void startCamera();
  void updateNoCameraNotice();
  // The current page's effect on the camera's pixels into `pixels` (the same block when the
  // frame is rewritten in place), with the frame taps before and after it.
  void applyEffect(const uint8_t* camera, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);
  void showPicture(int32_t page, ImageRef image);
  void takeWaitingStep();
  void shotTaken();
  void refreshGalleryButton();
  void renderEnded();

  std::unique_ptr<Ui::TavimoViewController> ui_;

  // The fields of the screen; the bar items and views belong to the screen through Qt.
  Toolbar* toolbar = nullptr;
  BarButtonItem* pictureButton = nullptr;
  BarButtonItem* fixedSpace = nullptr;
  BarButtonItem* switchCameraButton = nullptr;
  PagedScrollView* scrollView = nullptr;
  std::unique_ptr<Capture> capture;
  std::vector<std::unique_ptr<ImageProcessor>> processors;
  QList<ImageView*> imageViews;
  ImageProcessor* imageProcessor = nullptr;
  ImageView* currentImageView = nullptr;
  bool initialized = false;
  PictureShape shape_ = PictureShape::Portrait;
  bool fullScreen_ = false;
  QAction* fullScreenAction_ = nullptr;

  StripController strip_{kPageCount};
  CameraRun camera_;
  Shutter* shutter_ = nullptr;

  // What the capture queue reads: the page whose effect and image view go together. It
  // changes on the main thread only while the capture is stopped.
  std::atomic<int32_t> livePage_{1};
  // The page of the frame in flight, from pixelsAvailable to imageAvailable; both run on
  // the capture queue, one frame at a time.
  int32_t framePage_ = 1;
  // Frames of this capture session and earlier ones are of an old picture format (main
  // thread only).
  uint64_t lastSessionOfOldFormat_ = 0;
  // Whether a picture made under capture session `session` is of the picture format now
  // in use (main thread only).
  bool isOfCurrentFormat(uint64_t session) const;

  // Held by each background render for its whole run; the main thread never takes it.
  std::mutex renderMutex_;
  // Renders started and not yet reported back to the main thread (main thread only), and
  // what the quit waits on until they are none.
  int rendersRunning_ = 0;
  std::function<void()> rendersEnded_;
  // Lets queued main-thread blocks tell whether the screen still exists, and renders that
  // have not begun whether to bother.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::atomic<bool> closing_{false};

  // Effect overview: its toolbar button; the taps of the live frames.
  BarButtonItem* allEffectsButton = nullptr;
  BarButtonItem* leftSpace_ = nullptr;
  std::shared_ptr<FrameTaps> frameTaps_ = std::make_shared<FrameTaps>();

  // The gallery button and what it shows: the newest picture or video, kept up to date by a
  // listing of the folders that watches them.
  BarButtonItem* galleryButton_ = nullptr;
  BarButtonItem* gallerySpace_ = nullptr;
  BarButtonItem* switchBalance_ = nullptr;
  ThumbnailLoader* thumbnails_ = nullptr;
  GalleryModel* recent_ = nullptr;
  NoteBar* note_ = nullptr;
  std::unique_ptr<ShotFeedback> shotFeedback_;

  QLabel* noCameraLabel_ = nullptr;
  // Video recording: its toolbar button (its picture and name follow the state), the space
  // that balances it at the other end, and the recording of what the current page shows.
  BarButtonItem* recordButton = nullptr;
  BarButtonItem* recordBalance_ = nullptr;
  VideoRecording* recording_ = nullptr;
  std::array<NotificationCenter::ObserverToken, 3> sharingObservers_{};

  // Settings: the tablet's popover, kept until the next press of the settings button
  // replaces it, and the full-screen settings of a double tap while they are up.
  QPointer<PopoverController> popoverController;
  QPointer<ModalPresentation> settingsPresentation_;
};

}  // namespace tavimo
