/*
 * Shows a content widget in a rounded panel whose arrow points at a bar button. The panel is drawn
 * either in a layer covering the button's window or, where the screen has room, in a small window
 * of its own; layoutPopover decides which and moves the content there. Presenting makes the layer
 * and lays it out, and later moves and resizes of the window lay it out again. A click outside or
 * Escape passes through the delegate, which may refuse, while dismissPopoverAnimated closes
 * without asking. A closed popover keeps its layer and content for the next presentation.
 */
#include "PopoverController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <functional>

#include "platform/qt/BarButtonItem.h"
#include "platform/qt/NavigationBar.h"
#include "platform/qt/NavigationController.h"
#include "platform/qt/ViewController.h"

namespace tavimo {
namespace {

const QColor kFrame(0xf4, 0xf4, 0xf6);
const QColor kFrameLine(0xb8, 0xb8, 0xbe);
constexpr double kCornerRadius = 12.0;
constexpr int kFadeMilliseconds = 160;

// The layer over the whole window that draws the panel and its arrow and catches every
// click outside the panel, so that the click closes the popover and reaches nothing else.
// Escape closes a popover from the panel's window and from the overlay alike.
bool dismissOnEscape(QKeyEvent* event, const std::function<void()>& requestDismissal) {
  // On false the callers pass the key to QWidget, which leaves it for the parent widget.
  if (event->key() != Qt::Key_Escape || !requestDismissal) return false;
  event->accept();
  requestDismissal();
  return true;
}

class PopoverOverlay : public QWidget {
 public:
  explicit PopoverOverlay(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("popover"));
    setAccessibleName(QStringLiteral("Popover"));
    // The layer paints no background, so the window shows through around the panel.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }

  // In the layer's coordinates. It is empty while the panel hangs in its own window; an empty path
  // contains no point, so each press on the layer then asks for dismissal.
  QPainterPath panel;
  // Holds a pointer to the controller, whose destructor clears it because the layer may live on
  // until a fade ends.
  std::function<void()> requestDismissal;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    if (panel.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow: the outline stroked ever wider and fainter, a little below the panel.
    const QPainterPath shadow = panel.translated(0, 3);
    // The strokes are 20 down to 2 pixels wide, each black at 5 of 255. On the outline all ten
    // overlap to about 18% black; 9.5 pixels away only the widest still reaches.
    for (int i = 10; i >= 1; --i) {
      p.setPen(QPen(QColor(0, 0, 0, 5), i * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(shadow);
    }
    p.setPen(QPen(kFrameLine, 1.0));
    p.setBrush(kFrame);
    p.drawPath(panel);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // Accepted even on the panel's own frame, or the press would go on to the window below.
    event->accept();
    if (!panel.contains(event->position()) && requestDismissal) requestDismissal();
  }
  // QWidget's own handler would treat the second click as another press and ask for dismissal
  // again.
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
  // Keeps the wheel from scrolling what lies under the layer.
  void wheelEvent(QWheelEvent* event) override { event->accept(); }
  void keyPressEvent(QKeyEvent* event) override {
    if (!dismissOnEscape(event, requestDismissal)) QWidget::keyPressEvent(event);
  }
};

// The panel's own window, for a panel that hangs beside the window it belongs to: frameless,
// shaped like the panel, above its window. Escape there closes the popover too.
class PopoverWindow : public QWidget {
 public:
  // As a child of `window` it is deleted along with it, even though it is a window of its own.
  explicit PopoverWindow(QWidget* window) : QWidget(window, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("popover-window"));
    setAccessibleName(QStringLiteral("Popover"));
  }

  // In this window's coordinates, whose origin is the corner of the panel and arrow taken
  // together.
  QPainterPath panel;
  std::function<void()> requestDismissal;

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kFrameLine, 1.0));
    p.setBrush(kFrame);
    p.drawPath(panel);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!dismissOnEscape(event, requestDismissal)) QWidget::keyPressEvent(event);
  }
};

// The panel's outline: a rounded rectangle with the arrow on the side that faces the anchor.
QPainterPath panelPath(const QRectF& frame, PopoverController::ArrowDirection arrow, QPointF tip) {
  QPainterPath path;
  path.addRoundedRect(frame, kCornerRadius, kCornerRadius);
  const double a = PopoverController::kArrowSize;
  QPolygonF triangle;
  switch (arrow) {
    case PopoverController::ArrowDirectionUp:
      // The base lies one pixel inside the frame so that the two shapes overlap and unite without
      // a seam. kArrowSize is half the base's width.
      triangle << QPointF(tip.x() - a, frame.top() + 1) << tip << QPointF(tip.x() + a, frame.top() + 1);
      break;
    case PopoverController::ArrowDirectionDown:
      triangle << QPointF(tip.x() - a, frame.bottom() - 1) << tip << QPointF(tip.x() + a, frame.bottom() - 1);
      break;
    case PopoverController::ArrowDirectionLeft:
      triangle << QPointF(frame.left() + 1, tip.y() - a) << tip << QPointF(frame.left() + 1, tip.y() + a);
      break;
    case PopoverController::ArrowDirectionRight:
      triangle << QPointF(frame.right() - 1, tip.y() - a) << tip << QPointF(frame.right() - 1, tip.y() + a);
      break;
    // Without a direction, as when there is no anchor, the panel is a plain rounded rectangle and
    // `tip` goes unused.
    default:
      return path;
  }
  QPainterPath arrowPath;
  arrowPath.addPolygon(triangle);
  arrowPath.closeSubpath();
  // One united outline, so the pen draws no line between panel and arrow.
  return path.united(arrowPath);
}

}  // namespace

// The content keeps its parent until the first presentation, when the layer takes it over.
PopoverController::PopoverController(QWidget* contentViewController, QObject* parent)
    : QObject(parent), content_(contentViewController) {}

PopoverController::~PopoverController() {
  // The panel's own window takes the content with it when the content is there; it is not
  // moved back to the layer, as the window may be in the middle of deleting its children.
  delete beside_.data();
  if (overlay_) {
    if (window_) window_->removeEventFilter(this);
    // The callback captures this controller, which will be gone while the layer may still be
    // fading.
    static_cast<PopoverOverlay*>(overlay_.data())->requestDismissal = nullptr;
    // A popover that is fading out goes once its fade ends; any other goes now.
    if (fade_ && fade_->state() == QAbstractAnimation::Running && !visible_) {
      QPointer<QWidget> overlay = overlay_;
      // The handler set in fade() ends with this controller, so the layer gets one that depends on
      // itself alone. It deletes later rather than at once because the animation sending the
      // signal is the layer's child.
      connect(fade_, &QAbstractAnimation::finished, overlay_, [overlay] {
        if (overlay) overlay->deleteLater();
      });
    } else {
      delete overlay_.data();
    }
  } else if (content_ && content_->parent() == nullptr) {
    // With no layer to take the content along, it is deleted here, but only if no other parent
    // owns it.
    delete content_.data();
  }
}

QWidget* PopoverController::popoverView() const { return overlay_.data(); }

// The window is hidden rather than deleted between uses, so its existence alone does not mean that
// it is showing.
QWidget* PopoverController::besideWindow() const { return beside_ && beside_->isVisible() ? beside_.data() : nullptr; }

// Works in screen coordinates and tries the right of the window before the left. The panel is
// never shrunk: when neither side takes it whole there is no placement, and the caller looks
// elsewhere. The anchor settles only the height at which it hangs.
std::optional<PopoverController::PanelPlacement> PopoverController::placeBesideWindow(const QRect& screen,
                                                                                      const QRect& window,
                                                                                      const QRect& anchor,
                                                                                      const QSize& size) {
  const QRect area = screen.adjusted(kWindowMargin, kWindowMargin, -kWindowMargin, -kWindowMargin);
  if (size.isEmpty() || area.height() < size.height()) return std::nullopt;
  // Level with the anchor where the screen allows, the arrow near the panel's top.
  const int top = std::clamp(anchor.center().y() - kArrowSize - 2 * static_cast<int>(kCornerRadius), area.top(),
                             area.bottom() + 1 - size.height());
  // When the screen's edge has pushed the panel up or down, the tip still follows the anchor but
  // stays 24 pixels, two corner radii, from the panel's ends, clear of the rounded corners.
  const int tipY = std::clamp(anchor.center().y(), top + 2 * static_cast<int>(kCornerRadius),
                              top + size.height() - 1 - 2 * static_cast<int>(kCornerRadius));
  // QRect's right() is the last column inside, so the difference counts free columns: a window
  // ending at 799 in an area ending at 1199 has 400.
  if (area.right() - window.right() >= kArrowSize + size.width()) {
    const int tipX = window.right() + 1;
    return PanelPlacement{QRect(QPoint(tipX + kArrowSize, top), size), ArrowDirectionLeft, QPoint(tipX, tipY)};
  }
  if (window.left() - area.left() >= kArrowSize + size.width()) {
    const int tipX = window.left() - 1;
    // The + 1 puts the panel's last column at tipX - kArrowSize, mirroring the right-hand case.
    return PanelPlacement{QRect(QPoint(tipX - kArrowSize - size.width() + 1, top), size), ArrowDirectionRight,
                          QPoint(tipX, tipY)};
  }
  return std::nullopt;
}

// Unlike the placement beside the window this one always gives a result, cutting the panel to the
// screen's width and to the height left under the anchor.
PopoverController::PanelPlacement PopoverController::placeBelowAnchor(const QRect& screen, const QRect& anchor,
                                                                      const QSize& size) {
  const QRect area = screen.adjusted(kWindowMargin, kWindowMargin, -kWindowMargin, -kWindowMargin);
  const int top = anchor.bottom() + 1 + kArrowSize;
  // At least one pixel high, even when the anchor sits at the bottom of the screen.
  const QSize fitted(std::min(size.width(), area.width()),
                     std::max(1, std::min(size.height(), area.bottom() + 1 - top)));
  // Centred under the anchor, then pushed inside the area: a centre at 500 and a width of 320 give
  // 340 if the screen allows.
  const int left = std::clamp(anchor.center().x() - fitted.width() / 2, area.left(),
                              std::max(area.left(), area.right() + 1 - fitted.width()));
  const int tipX = std::clamp(anchor.center().x(), left + 2 * static_cast<int>(kCornerRadius),
                              left + fitted.width() - 1 - 2 * static_cast<int>(kCornerRadius));
  return PanelPlacement{QRect(QPoint(left, top), fitted), ArrowDirectionUp, QPoint(tipX, anchor.bottom() + 1)};
}

// Does nothing when the content is already in `holder`, so repeated layouts leave the focus alone.
void PopoverController::moveContentTo(QWidget* holder) {
  if (!content_ || holder == nullptr || content_->parentWidget() == holder) return;
  // Asked before the move, because changing the parent takes the focus away.
  const bool hadFocus = content_->isAncestorOf(QApplication::focusWidget());
  content_->setParent(holder);
  // setParent hides a widget, so it has to be shown again.
  content_->show();
  // In the panel's own window the content takes the focus in any case, so that keys, Escape among
  // them, arrive there.
  if (hadFocus || holder == beside_) {
    if (auto* navigation = qobject_cast<NavigationController*>(content_.data())) {
      navigation->focusTopViewController(Qt::PopupFocusReason);
    } else {
      content_->setFocus(Qt::PopupFocusReason);
    }
  }
}

// A size set on the controller wins, then the one the shown screen asks for, then the content's
// hint, raised to at least 320x480.
QSize PopoverController::popoverContentSize() const {
  if (!contentSize_.isEmpty()) return contentSize_;
  if (auto* navigation = qobject_cast<NavigationController*>(content_.data())) {
    if (ViewController* top = navigation->topViewController(); top && !top->contentSizeForViewInPopover().isEmpty()) {
      // The screen's size leaves out the navigation bar: 320x400 becomes 320 wide and 400 plus the
      // bar high.
      return top->contentSizeForViewInPopover() + QSize(0, NavigationBar::kHeight);
    }
  } else if (auto* screen = qobject_cast<ViewController*>(content_.data())) {
    if (!screen->contentSizeForViewInPopover().isEmpty()) return screen->contentSizeForViewInPopover();
  }
  return content_ ? content_->sizeHint().expandedTo(QSize(320, 480)) : QSize(320, 480);
}

void PopoverController::presentPopoverFromBarButtonItem(BarButtonItem* item, uint32_t permittedArrowDirections,
                                                        bool animated) {
  if (!content_) return;
  QWidget* anchor = item != nullptr ? item->button() : nullptr;
  // A hidden button cannot be pointed at; the panel is then centred in the active window without
  // an arrow.
  if (anchor != nullptr && !anchor->isVisible()) anchor = nullptr;
  QWidget* window = anchor != nullptr ? anchor->window() : QApplication::activeWindow();
  if (window == nullptr) return;
  // A layer belongs to one window. For another window the content is taken out first, since
  // deleting the layer would delete its children too.
  if (overlay_ && overlay_->parentWidget() != window) {
    if (window_) window_->removeEventFilter(this);
    content_->setParent(nullptr);
    delete overlay_.data();
  }
  if (!overlay_) {
    auto* overlay = new PopoverOverlay(window);
    overlay->requestDismissal = [this] { userRequestedDismissal(); };
    overlay_ = overlay;
    content_->setParent(overlay);
    window_ = window;
    window->installEventFilter(this);
    if (auto* navigation = qobject_cast<NavigationController*>(content_.data())) {
      // A screen pushed or popped may ask for another size.
      connect(navigation, &NavigationController::topViewControllerChanged, this, [this] { layoutPopover(); });
    }
  }
  anchor_ = anchor;
  // No directions at all counts as any direction.
  permitted_ = permittedArrowDirections != 0 ? permittedArrowDirections : ArrowDirectionAny;
  // Only when opening: presented again while open, the window's focus may already be inside the
  // popover and would be no place to return to.
  if (!visible_) previousFocus_ = window->focusWidget();
  visible_ = true;

  // Undoes what dismissing set, or a popover opened again would let clicks through.
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  overlay_->setGeometry(window->rect());
  overlay_->show();
  overlay_->raise();
  // Showing the content loads its screen, which says what size it wants.
  content_->show();
  layoutPopover();
  // Content that took the focus itself while being shown keeps it.
  if (QWidget* focus = window->focusWidget();
      focus == nullptr || (focus != content_ && !content_->isAncestorOf(focus))) {
    if (auto* navigation = qobject_cast<NavigationController*>(content_.data());
        navigation && navigation->topViewController()) {
      navigation->focusTopViewController(Qt::PopupFocusReason);
    } else {
      content_->setFocus(Qt::PopupFocusReason);
    }
  }
  if (animated) {
    fade(true);
  } else if (fade_) {
    // A fade-out may still be running. Stopped before its end it does not send finished, so its
    // handler will not hide the layer just shown.
    fade_->stop();
    overlay_->setGraphicsEffect(nullptr);
  }
}

// Neither asks nor tells the delegate; userRequestedDismissal does that around this call.
void PopoverController::dismissPopoverAnimated(bool animated) {
  if (!visible_) return;
  // Cleared before anything else: from here on a layout no longer brings up the panel's own
  // window, and the destructor can tell a fade-out from a fade-in.
  visible_ = false;
  if (!overlay_) return;
  // During the fade-out clicks already reach the window below.
  overlay_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  if (beside_ && beside_->isVisible()) {
    // The panel's own window goes at once, even when animated, as the fade covers only the layer.
    // The main window is then activated to get the keyboard back.
    beside_->hide();
    if (window_) window_->activateWindow();
  }
  if (previousFocus_ && previousFocus_->isVisible()) previousFocus_->setFocus(Qt::PopupFocusReason);
  if (animated && overlay_->isVisible()) {
    fade(false);
  } else {
    if (fade_) fade_->stop();
    overlay_->setGraphicsEffect(nullptr);
    overlay_->hide();
  }
}

// Starts from the opacity the layer has now, so a change of direction does not jump: opened again
// at 0.4 while fading out, it runs from 0.4 to 1.
void PopoverController::fade(bool in) {
  if (fade_) fade_->stop();
  // An effect still in place means that the fade before was stopped midway.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay_->graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect;
    effect->setOpacity(in ? 0.0 : 1.0);
    overlay_->setGraphicsEffect(effect);
  }
  auto* animation = new QPropertyAnimation(effect, "opacity", overlay_);
  animation->setDuration(kFadeMilliseconds);
  animation->setStartValue(effect->opacity());
  animation->setEndValue(in ? 1.0 : 0.0);
  animation->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
  connect(animation, &QAbstractAnimation::finished, this, [this, in] {
    if (!overlay_) return;
    // The effect draws the whole layer off screen; it is only wanted while fading.
    overlay_->setGraphicsEffect(nullptr);
    if (!in) overlay_->hide();
  });
  fade_ = animation;
  // The animation deletes itself once stopped, so fade_ is tested before each use.
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// The way for clicks and Escape. Without a delegate the answer is yes. The delegate hears of the
// dismissal when the fade starts, not when it ends, and a second request during the fade stops at
// visible_.
void PopoverController::userRequestedDismissal() {
  if (!visible_) return;
  if (delegate_ != nullptr && !delegate_->popoverControllerShouldDismissPopover(this)) return;
  dismissPopoverAnimated(true);
  if (delegate_ != nullptr) delegate_->popoverControllerDidDismissPopover(this);
}

bool PopoverController::eventFilter(QObject* watched, QEvent* event) {
  // A panel in its own window is placed in screen coordinates and has to follow its window.
  if (watched == window_ && event->type() == QEvent::Move && overlay_ && visible_) layoutPopover();
  if (watched == window_ && event->type() == QEvent::Resize && overlay_) {
    // No layout manages the layer, so its size is carried over by hand, even while the popover is
    // closed.
    overlay_->setGeometry(window_->rect());
    layoutPopover();
  }
  // The events are only watched, never held back from the window.
  return QObject::eventFilter(watched, event);
}

// Prefers the panel's own window and otherwise fits the panel into the layer. Must run again
// whenever the anchor, the wanted size or the window changes; it does nothing before the layer
// exists.
void PopoverController::layoutPopover() {
  auto* overlay = static_cast<PopoverOverlay*>(overlay_.data());
  if (overlay == nullptr || !content_) return;
  const QRect area = overlay->rect().adjusted(kWindowMargin, kWindowMargin, -kWindowMargin, -kWindowMargin);
  const QSize wanted = popoverContentSize() + QSize(2 * kFramePadding, 2 * kFramePadding);
  if (visible_ && layoutBesideWindow(wanted)) {
    // The layer now draws nothing but stays up to catch clicks on the window.
    overlay->panel = QPainterPath();
    overlay->update();
    return;
  }
  if (beside_) beside_->hide();
  // The content may have been in the panel's own window until now.
  moveContentTo(overlay);
  const bool anchored = anchor_ && anchor_->isVisible();
  // The layer covers the window from its top left corner, so window coordinates are the layer's
  // too.
  const QRect anchor = anchored ? QRect(anchor_->mapTo(overlay->window(), QPoint(0, 0)), anchor_->size()) : QRect();

  // The room beside the anchor on each side, less the arrow.
  const int below = area.bottom() - anchor.bottom() - kArrowSize;
  const int above = anchor.top() - area.top() - kArrowSize;
  const int right = area.right() - anchor.right() - kArrowSize;
  const int left = anchor.left() - area.left() - kArrowSize;
  struct Side {
    ArrowDirection arrow;
    int room;
    int need;
  };
  // The arrow points back at the anchor, so a panel below it has its arrow up. The order is the
  // order of preference: below, above, right, left.
  const Side sides[] = {{ArrowDirectionUp, below, wanted.height()},
                        {ArrowDirectionDown, above, wanted.height()},
                        {ArrowDirectionLeft, right, wanted.width()},
                        {ArrowDirectionRight, left, wanted.width()}};
  arrow_ = ArrowDirectionUnknown;
  if (anchored) {
    // The first permitted side that holds the whole panel, else the roomiest permitted one.
    double best = -1.0;
    for (const Side& side : sides) {
      if ((permitted_ & side.arrow) == 0) continue;
      if (side.room >= side.need) {
        arrow_ = side.arrow;
        break;
      }
      // Room is compared as a share of the need, since heights and widths differ: 300 of 400 below
      // (0.75) beats 200 of 320 at the right (0.625). On a tie the earlier side stays.
      const double share = static_cast<double>(side.room) / side.need;
      if (share > best) {
        best = share;
        arrow_ = side.arrow;
      }
    }
  }

  QSize size = wanted.boundedTo(area.size());
  QRect frame;
  QPointF tip;
  const QPoint c = anchor.center();
  const auto clampX = [&](int x) {
    // The inner max keeps the bounds in order for std::clamp.
    return std::clamp(x, area.left(), std::max(area.left(), area.right() - size.width() + 1));
  };
  const auto clampY = [&](int y) {
    return std::clamp(y, area.top(), std::max(area.top(), area.bottom() - size.height() + 1));
  };
  switch (arrow_) {
    case ArrowDirectionUp:
      // Cut to the room there is, so a panel too tall for any side still stays clear of its
      // anchor.
      size.setHeight(std::min(size.height(), std::max(1, below)));
      // An anchor whose last row is 43 puts the tip at 44 and the panel's top kArrowSize below
      // that.
      frame = QRect(QPoint(clampX(c.x() - size.width() / 2), anchor.bottom() + 1 + kArrowSize), size);
      tip = QPointF(std::clamp<double>(c.x(), frame.left() + 2 * kCornerRadius, frame.right() - 2 * kCornerRadius),
                    anchor.bottom() + 1);
      break;
    case ArrowDirectionDown:
      size.setHeight(std::min(size.height(), std::max(1, above)));
      // The panel's last row ends up kArrowSize + 1 above the anchor's first, leaving the arrow's
      // height between them.
      frame = QRect(QPoint(clampX(c.x() - size.width() / 2), anchor.top() - kArrowSize - size.height()), size);
      tip = QPointF(std::clamp<double>(c.x(), frame.left() + 2 * kCornerRadius, frame.right() - 2 * kCornerRadius),
                    anchor.top());
      break;
    case ArrowDirectionLeft:
      size.setWidth(std::min(size.width(), std::max(1, right)));
      frame = QRect(QPoint(anchor.right() + 1 + kArrowSize, clampY(c.y() - size.height() / 2)), size);
      tip = QPointF(anchor.right() + 1,
                    std::clamp<double>(c.y(), frame.top() + 2 * kCornerRadius, frame.bottom() - 2 * kCornerRadius));
      break;
    case ArrowDirectionRight:
      size.setWidth(std::min(size.width(), std::max(1, left)));
      frame = QRect(QPoint(anchor.left() - kArrowSize - size.width(), clampY(c.y() - size.height() / 2)), size);
      tip = QPointF(anchor.left(),
                    std::clamp<double>(c.y(), frame.top() + 2 * kCornerRadius, frame.bottom() - 2 * kCornerRadius));
      break;
    // No anchor or no side chosen: centred in the window.
    default:
      frame = QRect(QPoint(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2), size);
      break;
  }
  // Half a pixel inwards on each side, a one-pixel pen covers whole pixels: a frame from 10 to 110
  // is stroked along 10.5 and 109.5.
  overlay->panel = panelPath(QRectF(frame).adjusted(0.5, 0.5, -0.5, -0.5), arrow_, tip);
  content_->setGeometry(frame.adjusted(kFramePadding, kFramePadding, -kFramePadding, -kFramePadding));
  overlay->update();
}

// False means that the layer must hold the panel; nothing has been changed by then.
bool PopoverController::layoutBesideWindow(const QSize& wanted) {
  if (!anchor_ || !anchor_->isVisible() || !window_ || !window_->isWindow()) return false;
  const QScreen* screen = window_->screen();
  if (screen == nullptr) return false;
  const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
  std::optional<PanelPlacement> placed =
      placeBesideWindow(screen->availableGeometry(), window_->frameGeometry(), anchor, wanted);
  // placeBesideWindow knows nothing of the permitted directions, so a placement with an arrow that
  // is not permitted is dropped here.
  if (placed && (permitted_ & placed->arrow) == 0) placed.reset();
  // Hanging below the anchor in a window of its own is for panels wider than the layer can show;
  // narrower ones go into the layer.
  if (!placed && wanted.width() > window_->width() - 2 * kWindowMargin && (permitted_ & ArrowDirectionUp) != 0) {
    placed = placeBelowAnchor(screen->availableGeometry(), anchor, wanted);
  }
  if (!placed) return false;

  // Made on first need, then hidden and shown again.
  if (!beside_) {
    auto* panel = new PopoverWindow(window_);
    panel->requestDismissal = [this] { userRequestedDismissal(); };
    beside_ = panel;
  }
  auto* panel = static_cast<PopoverWindow*>(beside_.data());
  // The window must hold panel and arrow, so its bounds reach to the tip. A panel at 812,100 with
  // its tip at 800,140 gives an origin of 800,100; inside the window the panel starts at 12,0 and
  // the tip is at 0,40.
  const QRect bounds = placed->panel.united(QRect(placed->tip, QSize(1, 1)));
  const QPoint origin = bounds.topLeft();
  arrow_ = placed->arrow;
  panel->panel = panelPath(QRectF(placed->panel.translated(-origin)).adjusted(0.5, 0.5, -0.5, -0.5), arrow_,
                           QPointF(placed->tip - origin));
  panel->setGeometry(bounds);
  // Shaped like the panel: a desktop without a compositor would show the corners black.
  panel->setMask(QRegion(panel->panel.toFillPolygon().toPolygon()));
  panel->update();
  // Noted before show(), so that only a first appearance activates the window, not each layout
  // while the main window is being moved.
  const bool shown = panel->isVisible();
  panel->show();
  panel->raise();
  // After show(), because the content is given the focus there and needs a visible window to
  // receive it.
  moveContentTo(panel);
  content_->setGeometry(
      placed->panel.translated(-origin).adjusted(kFramePadding, kFramePadding, -kFramePadding, -kFramePadding));
  if (!shown) panel->activateWindow();
  return true;
}

}  // namespace tavimo
