#pragma once

#include <QElapsedTimer>
#include <QPointF>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace tavimo {

class PagedScrollView;

// The three calls a paged strip makes to its delegate, always on the main thread.
class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  // A drag (or a key swipe) begins.
  virtual void scrollViewWillBeginDragging(PagedScrollView* scrollView) = 0;
  // The offset changed, for any reason; programmatic changes call it before they return.
  virtual void scrollViewDidScroll(PagedScrollView* scrollView) = 0;
  // The motion that followed a drag came to rest on a whole page.
  virtual void scrollViewDidEndDecelerating(PagedScrollView* scrollView) = 0;
};

// A horizontally paged strip with the phone's behaviour: a drag with the mouse (or a touch,
// which Qt turns into mouse events) moves the content with the pointer; when it ends, the
// strip settles, animated, on the neighbouring page in the direction of the drag if the drag
// covered half a page or ended in a flick, else springs back to the page it started from.
// One drag never moves more than one page; a drag that catches the strip while it settles
// first ends that settle on its page. Taps (presses that do not become drags) are
// counted like a phone counts them and reported with their tap count.
class PagedScrollView : public QWidget {
  Q_OBJECT

 public:
  explicit PagedScrollView(QWidget* parent = nullptr);

  void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }
  ScrollViewDelegate* delegate() const { return delegate_; }

  // The frame's size in points; pages are one frame wide.
  QSizeF frameSize() const { return QSizeF(width(), height()); }

  QPointF contentOffset() const { return offset_; }
  // Moves the content at once (calls scrollViewDidScroll before returning) or animated.
  void setContentOffset(QPointF offset, bool animated);
  QSizeF contentSize() const { return contentSize_; }
  void setContentSize(QSizeF size);
  // Moves the offset so that `rect` (in content coordinates) is in view.
  void scrollRectToVisible(QRectF rect, bool animated);

  void setPagingEnabled(bool on) { pagingEnabled_ = on; }
  void setShowsHorizontalScrollIndicator(bool on) { showsHorizontalIndicator_ = on; }
  void setShowsVerticalScrollIndicator(bool on) { showsVerticalIndicator_ = on; }
  void setScrollsToTop(bool on) { scrollsToTop_ = on; }

  // Puts `view` on the content at `frame` (content coordinates); the strip owns it.
  void addSubview(QWidget* view, QRectF frame);
  static void setSubviewFrame(QWidget* view, QRectF frame);
  QWidget* contentView() const { return content_; }

  // The same road as a swipe to the neighbouring page: willBeginDragging, an animated
  // settle one page to the left (-1) or right (+1), then didEndDecelerating. A swipe asked
  // for while one settles follows it (one is kept, not a queue); during a drag it is ignored.
  void swipe(int direction);

  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return animation_.state() == QAbstractAnimation::Running; }

  // Called with the tap count when a press ends without becoming a drag.
  void setTapHandler(std::function<void(int tapCount)> handler) { tapHandler_ = std::move(handler); }

  static constexpr int kSettleMilliseconds = 260;
  // Speed, in points per second, above which the end of a drag counts as a flick.
  static constexpr double kFlickSpeed = 350.0;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyOffset(QPointF offset);
  void settleOn(double targetX);
  double clampX(double x) const;
  void animationFinished();

  ScrollViewDelegate* delegate_ = nullptr;
  QWidget* content_;
  QPointF offset_;
  QSizeF contentSize_;
  bool pagingEnabled_ = false;
  bool showsHorizontalIndicator_ = true;
  bool showsVerticalIndicator_ = true;
  bool scrollsToTop_ = true;

  // Drag state.
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF pressPos_;
  double pressOffsetX_ = 0.0;
  double dragStartPageX_ = 0.0;
  QPointF lastPos_;
  double velocity_ = 0.0;  // points per second, of the content
  QElapsedTimer moveTimer_;

  // Tap counting.
  QElapsedTimer lastTap_;
  QPointF lastTapPos_;
  int tapCount_ = 0;
  std::function<void(int)> tapHandler_;

  QVariantAnimation animation_;
  bool settling_ = false;  // the running animation ends a drag and reports didEndDecelerating
  int settlePage_ = 0;
  int pendingSwipe_ = 0;
};

}  // namespace tavimo
