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

#include "app/capture/Capture.h"
#include "app/capture/CaptureProtocol.h"
#include "app/effects/ImageProcessor.h"
#include "app/settings/SettingsViewControllerProtocol.h"
#include "platform/core/NotificationCenter.h"
#include "platform/qt/ModalPresentation.h"
#include "platform/qt/PagedScrollView.h"
#include "platform/qt/PopoverController.h"
#include "platform/qt/ViewController.h"

class QLabel;

namespace Ui {
class TavimoViewController;
}

namespace tavimo {

class BarButtonItem;
class ImageView;
class ShareMenu;
class ShutterCountdown;
class Toolbar;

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
class TavimoViewController : public ViewController,
                             public CaptureProtocol,
                             public ScrollViewDelegate,
                             public SettingsViewControllerProtocol,
                             public PopoverControllerDelegate {
  Q_OBJECT

 public:
  explicit TavimoViewController(QWidget* parent = nullptr);
  ~TavimoViewController() override;

  static constexpr int32_t kPageCount = 11;

  int32_t numberOfProcessors() const { return static_cast<int32_t>(processors.size()); }

  // Strip delegate.
  void scrollViewWillBeginDragging(PagedScrollView* scrollView) override;
  void scrollViewDidScroll(PagedScrollView* scrollView) override;
  void scrollViewDidEndDecelerating(PagedScrollView* scrollView) override;
  // Renders page `page`'s still from the last camera frame; runs on a background thread.
  void createTempImage(int32_t page);

  // Capture delegate, on the capture queue.
  void pixelsAvailable(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  void imageAvailable(const ImageRef& image) override;

  // Toolbar and navigation-bar actions.
  void pictureButtonClicked(BarButtonItem* sender);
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
  PopoverController* settingsPopover() const { return popoverController.get(); }
  ModalPresentation* settingsPresentation() const { return settingsPresentation_.data(); }
  static bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }

  // Rests the strip on `page` as a swipe there would leave it (page changed, pictures
  // cleared, page stored, title set, capture restarted). Pages 0 and 10 rest on their real
  // page. For screens that pick an effect without swiping.
  void restOnPage(int32_t page);

  // Effect overview: the grid of all nine effects, pushed over this screen by the toolbar's
  // "All Effects" button and the key G. The tap gets every live frame on the capture queue,
  // unprocessed, before the current effect rewrites it, with the orientation its image will
  // carry; the pointer is valid only during the call. Once setFrameTap returns, no call of
  // the tap it replaced is still running.
  using FrameTap = std::function<void(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                      int32_t orientation)>;
  void setFrameTap(FrameTap tap);
  void allEffectsClicked(BarButtonItem* sender);

  // Stops the capture and waits for every background render, serving the main loop
  // meanwhile (a render waits for the main thread to take its picture). For the quit.
  void shutDown();

  // For the screen's tests and the statistics line.
  int32_t page() const { return currentPage; }
  PagedScrollView* strip() const { return scrollView; }
  Toolbar* toolbarView() const { return toolbar; }
  ImageView* imageViewAt(int32_t page) const { return imageViews.value(page); }
  ImageProcessor* processorAt(int32_t page) const { return processors.at(static_cast<size_t>(page)).get(); }
  Capture* captureObject() const { return capture.get(); }
  QLabel* noCameraNotice() const { return noCameraLabel_; }
  // Sharing: the menu of the share under way (null between shares) and the countdown.
  ShareMenu* shareMenu() const;
  ShutterCountdown* shutterCountdown() const { return countdown_; }

 signals:
  // The strip came to rest on a new page, or the capture was restarted.
  void pageChanged(int32_t page);

 protected:
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutStrip();
  void restartCapture();
  void updateNoCameraNotice();
  void showPicture(int32_t page, ImageRef image);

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
  int32_t currentPage = 0;
  bool initialized = false;

  // What the capture queue reads: the page whose effect and image view go together. It
  // changes on the main thread only while the capture is stopped.
  std::atomic<int32_t> livePage_{1};
  // The page of the frame in flight, from pixelsAvailable to imageAvailable; both run on
  // the capture queue, one frame at a time.
  int32_t framePage_ = 1;

  // Held by each background render for its whole run; the main thread never takes it.
  std::mutex renderMutex_;
  // Lets queued main-thread blocks tell whether the screen still exists.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  // Effect overview: its toolbar button and the frame tap that feeds it.
  BarButtonItem* allEffectsButton = nullptr;
  std::mutex frameTapMutex_;
  FrameTap frameTap_;

  QLabel* noCameraLabel_ = nullptr;
  std::array<NotificationCenter::ObserverToken, 3> sharingObservers_{};

  // Sharing: the share under way, whose menu lives until the share is over (one share at a
  // time, as on the phone, where the share sheet covers the screen), and the countdown that
  // Shift+Space or a held shutter starts.
  QPointer<ShareMenu> shareMenu_;
  ShutterCountdown* countdown_ = nullptr;
  // Settings: the tablet's popover, kept until the next press of the settings button
  // replaces it, and the full-screen settings of a double tap while they are up.
  std::unique_ptr<PopoverController> popoverController;
  QPointer<ModalPresentation> settingsPresentation_;
};

}  // namespace tavimo
