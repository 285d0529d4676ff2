#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <optional>

class QPropertyAnimation;
class QWidget;

namespace tavimo {

class BarButtonItem;
class PopoverController;

// What a popover asks and tells its delegate.
class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  // Asked before a click outside the popover (or Escape) closes it; false keeps it open.
  virtual bool popoverControllerShouldDismissPopover(PopoverController* popoverController) = 0;
  // The user closed it so; not called for dismissPopoverAnimated().
  virtual void popoverControllerDidDismissPopover(PopoverController* /*popoverController*/) {}
};

// A panel with an arrow pointing at the bar button it was shown from, holding a content
// widget (a navigation stack, usually). Where the screen has room beside the button's window
// the panel hangs there, outside the window, so that it covers nothing of it (a desktop
// window is smaller than the screen, unlike the phone's); else it floats over the window,
// reaching past the window's edges only when the window is too narrow to hold it. A
// click anywhere in the window outside the panel, or Escape, closes it once the delegate
// agrees; the click does nothing else. The content gets the size its top screen asks for
// (contentSizeForViewInPopover), within the window or the screen.
class PopoverController : public QObject {
  Q_OBJECT

 public:
  enum ArrowDirection : uint32_t {
    ArrowDirectionUp = 1,
    ArrowDirectionDown = 2,
    ArrowDirectionLeft = 4,
    ArrowDirectionRight = 8,
    ArrowDirectionAny = 15,
    ArrowDirectionUnknown = 0,
  };

  // The content belongs to the popover from here on.
  explicit PopoverController(QWidget* contentViewController, QObject* parent = nullptr);
  ~PopoverController() override;

  QWidget* contentViewController() const { return content_.data(); }
  PopoverControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(PopoverControllerDelegate* delegate) { delegate_ = delegate; }

  // Shows the popover in the window of the item's button, pointing at the button from
  // whichever permitted side has room, the one below first. Without a button on screen it
  // shows in the middle of the active window, without an arrow.
  void presentPopoverFromBarButtonItem(BarButtonItem* item, uint32_t permittedArrowDirections, bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const { return visible_; }

  // The size of the content: set here, or asked of the content's top screen.
  QSize popoverContentSize() const;
  void setPopoverContentSize(QSize size) { contentSize_ = size; }

  // The side the arrow points to, and the panel over the window (for tests and screens).
  ArrowDirection arrowDirection() const { return arrow_; }
  QWidget* popoverView() const;
  // The panel's own window while it hangs beside the window, else null.
  QWidget* besideWindow() const;

  // Where a panel of `size` hangs beside `window` (its frame) within `screen`, all in screen
  // coordinates, with its arrow pointing at `anchor`: on the right where the screen has room
  // for it, else on the left; none when neither side has room. `panel` is the panel without
  // its arrow, `tip` the arrow's point.
  struct PanelPlacement {
    QRect panel;
    ArrowDirection arrow = ArrowDirectionUnknown;
    QPoint tip;
  };
  static std::optional<PanelPlacement> placeBesideWindow(const QRect& screen, const QRect& window, const QRect& anchor,
                                                         const QSize& size);
  // For a window too narrow to hold the panel: the panel below `anchor`, over the window
  // and past its edges as far as it must, within `screen` and no higher than it allows.
  static PanelPlacement placeBelowAnchor(const QRect& screen, const QRect& anchor, const QSize& size);

  static constexpr int kFramePadding = 6;
  static constexpr int kArrowSize = 12;
  static constexpr int kWindowMargin = 8;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutPopover();
  bool layoutBesideWindow(const QSize& wanted);
  void moveContentTo(QWidget* holder);
  void userRequestedDismissal();
  void fade(bool in);

  QPointer<QWidget> content_;
  PopoverControllerDelegate* delegate_ = nullptr;
  QPointer<QWidget> overlay_;  // covers the window; the panel is drawn on it
  QPointer<QWidget> beside_;   // the panel's own window, while it hangs beside the window
  QPointer<QWidget> anchor_;
  QPointer<QWidget> window_;
  QPointer<QWidget> previousFocus_;
  QPointer<QPropertyAnimation> fade_;
  QSize contentSize_;
  uint32_t permitted_ = ArrowDirectionAny;
  ArrowDirection arrow_ = ArrowDirectionUnknown;
  bool visible_ = false;
};

}  // namespace tavimo
