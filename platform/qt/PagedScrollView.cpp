#include "PagedScrollView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <cmath>
#include <utility>

namespace tavimo {

PagedScrollView::PagedScrollView(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, Qt::black);
  setPalette(p);
  content_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  animation_.setEasingCurve(QEasingCurve::OutCubic);
  // Only a running motion moves the content: giving a stopped animation its next start and
  // end reports a value too (where the last one stopped, under the new ends), which would
  // flash the strip to a page it is not going to.
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    if (animation_.state() == QAbstractAnimation::Running) applyOffset(QPointF(value.toDouble(), offset_.y()));
  });
  connect(&animation_, &QVariantAnimation::finished, this, &PagedScrollView::animationFinished);
}

void PagedScrollView::setContentSize(QSizeF size) {
  contentSize_ = size;
  content_->resize(static_cast<int>(std::ceil(size.width())),
                   std::max(static_cast<int>(std::ceil(size.height())), height()));
}

void PagedScrollView::addSubview(QWidget* view, QRectF frame) {
  view->setParent(content_);
  setSubviewFrame(view, frame);
  view->show();
}

void PagedScrollView::setSubviewFrame(QWidget* view, QRectF frame) { view->setGeometry(frame.toAlignedRect()); }

void PagedScrollView::applyOffset(QPointF offset) {
  offset_ = offset;
  content_->move(static_cast<int>(std::lround(-offset.x())), static_cast<int>(std::lround(-offset.y())));
  if (delegate_ != nullptr) delegate_->scrollViewDidScroll(this);
}

void PagedScrollView::setContentOffset(QPointF offset, bool animated) {
  if (!animated) {
    animation_.stop();
    settling_ = false;
    applyOffset(offset);
    return;
  }
  animation_.stop();
  settling_ = false;
  animation_.setDuration(kSettleMilliseconds);
  animation_.setStartValue(offset_.x());
  animation_.setEndValue(offset.x());
  animation_.start();
}

void PagedScrollView::scrollRectToVisible(QRectF rect, bool animated) {
  // The smallest move that brings the rectangle into view, as far as the content allows.
  const double w = width();
  double x = offset_.x();
  if (rect.left() < x)
    x = rect.left();
  else if (rect.right() > x + w)
    x = rect.right() - w;
  setContentOffset(QPointF(clampX(x), offset_.y()), animated);
}

double PagedScrollView::clampX(double x) const {
  const double maxX = std::max(0.0, contentSize_.width() - width());
  return std::clamp(x, 0.0, maxX);
}

void PagedScrollView::settleOn(double targetX) {
  settling_ = true;
  const double w = std::max(1.0, static_cast<double>(width()));
  settlePage_ = static_cast<int>(std::lround(targetX / w));
  animation_.stop();
  const double distance = std::abs(targetX - offset_.x());
  // Shorter moves take less time, as the phone's deceleration does, but never none: the
  // settle always ends through the animation, so didEndDecelerating always follows a drag.
  animation_.setDuration(std::max(60, static_cast<int>(kSettleMilliseconds * std::min(1.0, distance / w))));
  animation_.setStartValue(offset_.x());
  animation_.setEndValue(targetX);
  animation_.start();
}

void PagedScrollView::animationFinished() {
  if (!settling_) return;
  settling_ = false;
  if (delegate_ != nullptr) delegate_->scrollViewDidEndDecelerating(this);
  if (const int next = std::exchange(pendingSwipe_, 0); next != 0) swipe(next);
}

void PagedScrollView::swipe(int direction) {
  if (dragging_ || pressed_ || direction == 0) return;
  if (isDecelerating()) {
    if (settling_) pendingSwipe_ = direction;
    return;
  }
  const double w = width();
  if (w <= 0) return;
  if (delegate_ != nullptr) delegate_->scrollViewWillBeginDragging(this);
  const double page = std::round(offset_.x() / w);
  settleOn(clampX((page + (direction > 0 ? 1 : -1)) * w));
}

void PagedScrollView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  pressed_ = true;
  dragging_ = false;
  pressPos_ = event->position();
  lastPos_ = pressPos_;
  velocity_ = 0.0;
  moveTimer_.start();
  event->accept();
}

void PagedScrollView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const QPointF pos = event->position();
  if (!dragging_) {
    if (std::abs(pos.x() - pressPos_.x()) < QApplication::startDragDistance()) return;
    dragging_ = true;
    tapCount_ = 0;
    pendingSwipe_ = 0;
    const double w = std::max(1.0, static_cast<double>(width()));
    // Catching the strip while it settles ends that settle at once on its page (and the
    // delegate hears of it, so an end copy jumps to its real page): every gesture is one
    // whole page, and the drag starts from a page it can leave in either direction.
    if (isDecelerating()) {
      const bool wasSettling = settling_;
      animation_.stop();
      settling_ = false;
      applyOffset(QPointF(clampX(settlePage_ * w), offset_.y()));
      if (wasSettling && delegate_ != nullptr) delegate_->scrollViewDidEndDecelerating(this);
    }
    pressOffsetX_ = offset_.x();
    dragStartPageX_ = std::round(offset_.x() / w) * w;
    pressPos_ = pos;
    lastPos_ = pos;
    moveTimer_.restart();
    if (delegate_ != nullptr) delegate_->scrollViewWillBeginDragging(this);
  }
  const double w = width();
  // The content follows the pointer, but never more than one page from where the drag began.
  double x = pressOffsetX_ - (pos.x() - pressPos_.x());
  x = std::clamp(x, dragStartPageX_ - w, dragStartPageX_ + w);
  x = clampX(x);
  const double dt = std::max(1e-3, moveTimer_.restart() / 1000.0);
  const double instant = -(pos.x() - lastPos_.x()) / dt;
  velocity_ = 0.6 * instant + 0.4 * velocity_;
  lastPos_ = pos;
  if (x != offset_.x()) applyOffset(QPointF(x, offset_.y()));
}

void PagedScrollView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (!dragging_) {
    const QPointF pos = event->position();
    const bool inTime =
        lastTap_.isValid() && lastTap_.elapsed() <= QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const bool near = std::abs(pos.x() - lastTapPos_.x()) < 20 && std::abs(pos.y() - lastTapPos_.y()) < 20;
    tapCount_ = inTime && near ? tapCount_ + 1 : 1;
    lastTap_.start();
    lastTapPos_ = pos;
    if (tapHandler_) tapHandler_(tapCount_);
    return;
  }
  dragging_ = false;
  // A pointer held still before release is no flick.
  if (moveTimer_.elapsed() > 80) velocity_ = 0.0;
  const double w = std::max(1.0, static_cast<double>(width()));
  const double moved = offset_.x() - dragStartPageX_;
  // A flick in the direction moved, or a drag past half the page, goes one page on.
  const bool forward = (velocity_ > kFlickSpeed && moved >= 0) || moved >= w * 0.5;
  const bool back = (velocity_ < -kFlickSpeed && moved <= 0) || moved <= -w * 0.5;
  const int step = forward ? 1 : back ? -1 : 0;
  settleOn(clampX(dragStartPageX_ + step * w));
}

void PagedScrollView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt reports the second press of a double click as its own event; for the strip it is a
  // press like any other, and the tap count says what it was.
  mousePressEvent(event);
}

void PagedScrollView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  content_->resize(content_->width(), std::max(static_cast<int>(std::ceil(contentSize_.height())), height()));
  // A motion in progress ends at once on its page, at the new page width, so the drag that
  // began it still comes to rest.
  if (dragging_ || isDecelerating()) {
    const int page = isDecelerating()
                         ? settlePage_
                         : static_cast<int>(std::lround(dragStartPageX_ / std::max(1, event->oldSize().width())));
    const bool wasSettling = settling_ || dragging_;
    animation_.stop();
    settling_ = false;
    dragging_ = false;
    pressed_ = false;
    applyOffset(QPointF(clampX(page * static_cast<double>(width())), offset_.y()));
    if (wasSettling && delegate_ != nullptr) delegate_->scrollViewDidEndDecelerating(this);
  }
}

}  // namespace tavimo
