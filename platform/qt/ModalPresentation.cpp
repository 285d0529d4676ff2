/*
 * Lays a content widget over another and later takes it away, animating between two grabbed
 * pictures. The real widgets switch at once, beneath a temporary view that plays the change.
 * presentOver() opens, dismissAnimated() closes, and ended() reports the close and schedules the
 * deletion of both the content and this object, so a presentation serves once. finishTransition()
 * handles an animation that ran out and one cut short alike.
 */
#include "ModalPresentation.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>
#include <QWidget>
#include <cmath>
#include <numbers>

#include "platform/qt/NavigationController.h"

namespace tavimo {
namespace {

// Draws the transition between two pictures of the window's content while it plays; it
// lies over everything, so nothing under it is clicked meanwhile.
class TransitionView : public QWidget {
 public:
  TransitionView(QWidget* host, ModalTransitionStyle style, QPixmap from, QPixmap to, bool forward)
      : QWidget(host), style_(style), from_(std::move(from)), to_(std::move(to)), forward_(forward) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
  }
  void setProgress(double t) {
    progress_ = t;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = progress_;
    const QRectF r = rect();
    switch (style_) {
      case ModalTransitionStyle::FlipHorizontal: {
        // The card turns about its vertical axis: the front until it stands edge-on, then
        // the back. Opening turns it one way, closing the other.
        const double angle = t * 180.0;
        const bool front = angle < 90.0;
        // Past edge-on the angle is taken 180 degrees lower, so the second picture is not mirrored
        // and comes to rest flat. When opening, t = 0.25 gives -45 degrees, t = 0.75 gives 45 and
        // t = 1 gives 0.
        const double shown = (front ? angle : angle - 180.0) * (forward_ ? -1.0 : 1.0);
        QTransform turn;
        // Moves the origin to the middle for the turn and back again; without this the card would
        // swing about its left edge.
        turn.translate(r.width() / 2.0, r.height() / 2.0);
        turn.rotate(shown, Qt::YAxis);
        turn.translate(-r.width() / 2.0, -r.height() / 2.0);
        p.setTransform(turn);
        p.drawPixmap(r, front ? from_ : to_, QRectF(QPointF(0, 0), (front ? from_ : to_).size()));
        // The face darkens as it turns away from the light.
        p.fillRect(r, QColor(0, 0, 0, static_cast<int>(110.0 * std::sin(std::numbers::pi * t))));
        break;
      }
      case ModalTransitionStyle::CoverVertical: {
        // The new screen rises from the bottom; closing, the old one slides down off it.
        const QPixmap& under = forward_ ? from_ : to_;
        const QPixmap& over = forward_ ? to_ : from_;
        // For a height of 800 at t = 0.25, the moving picture is 600 down when opening and 200
        // down when closing.
        const double y = forward_ ? r.height() * (1.0 - t) : r.height() * t;
        p.drawPixmap(r, under, QRectF(QPointF(0, 0), under.size()));
        p.drawPixmap(r.translated(0, y), over, QRectF(QPointF(0, 0), over.size()));
        break;
      }
      case ModalTransitionStyle::CrossDissolve:
        p.drawPixmap(r, from_, QRectF(QPointF(0, 0), from_.size()));
        // The old picture stays opaque beneath, so the black background does not show through
        // halfway.
        p.setOpacity(t);
        p.drawPixmap(r, to_, QRectF(QPointF(0, 0), to_.size()));
        break;
    }
  }

 private:
  ModalTransitionStyle style_;
  QPixmap from_;
  QPixmap to_;
  bool forward_;
  double progress_ = 0.0;
};

}  // namespace

ModalPresentation::ModalPresentation(QWidget* content, QObject* parent) : QObject(parent), content_(content) {}

ModalPresentation::~ModalPresentation() {
  if (host_) host_->removeEventFilter(this);
  // The view owns its animation, and deleting them reports no finish: a waiting transitionDone_
  // does not run and didDismiss() is not emitted.
  delete transition_.data();
  delete content_.data();
}

bool ModalPresentation::isAnimating() const { return animation_ != nullptr; }

void ModalPresentation::presentOver(QWidget* covered, bool animated) {
  if (presented_ || dismissing_ || !content_ || covered == nullptr) return;
  // A covered widget without a parent is its own host, and the content becomes its child.
  QWidget* host = covered->parentWidget() != nullptr ? covered->parentWidget() : covered;
  covered_ = covered;
  host_ = host;
  presented_ = true;
  // The focus and the old picture are taken before the content goes in, since showing it can
  // change both.
  previousFocus_ = host->window()->focusWidget();
  const bool animate = animated && host->isVisible();
  const QPixmap from = animate ? host->grab() : QPixmap();

  content_->setParent(host);
  content_->setGeometry(host->rect());
  host->installEventFilter(this);
  // Showing the content loads its screens and gives them the keyboard; the covered widget
  // then goes out of reach.
  content_->show();
  content_->raise();
  // A covered widget that is also the host must stay visible, as hiding it would hide the content
  // inside it.
  if (covered_ != host_) covered_->hide();
  // Focus that already landed inside the content is left alone; otherwise it is moved there, so
  // keys do not go to the covered screen.
  if (QWidget* focus = host->window()->focusWidget();
      focus == nullptr || (focus != content_ && !content_->isAncestorOf(focus))) {
    if (auto* navigation = qobject_cast<NavigationController*>(content_.data())) {
      navigation->focusTopViewController(Qt::OtherFocusReason);
    } else {
      content_->setFocus(Qt::OtherFocusReason);
    }
  }
  if (animate) startTransition(from, content_->grab(), true, nullptr);
}

void ModalPresentation::dismissAnimated(bool animated) {
  if (!presented_) return;
  presented_ = false;
  dismissing_ = true;
  // Cuts short an opening still in progress, whose view would otherwise appear in the picture of
  // the host grabbed below. The opening passed no callback, so this does not end the presentation
  // early.
  if (animation_) finishTransition();
  const bool animate = animated && host_ && host_->isVisible() && content_ && content_->isVisible();
  const QPixmap from = animate ? content_->grab() : QPixmap();
  if (covered_ && covered_ != host_) {
    covered_->show();
    // A layout passes over hidden widgets, so the covered one may have missed a resize; activating
    // the layout now gives it its place before it is grabbed.
    if (host_ && host_->layout() != nullptr) host_->layout()->activate();
  }
  // Hidden only after its own picture was taken, and before the host's, which must show the screen
  // underneath.
  if (content_) content_->hide();
  if (previousFocus_ && previousFocus_->isVisible()) previousFocus_->setFocus(Qt::OtherFocusReason);
  if (animate) {
    startTransition(from, host_->grab(), false, [this] { ended(); });
  } else {
    ended();
  }
}

void ModalPresentation::ended() {
  if (host_) host_->removeEventFilter(this);
  // Both deletions wait for the event loop, so handlers of didDismiss() run while the content and
  // this object still exist.
  if (content_) content_->deleteLater();
  emit didDismiss();
  deleteLater();
}

void ModalPresentation::startTransition(const QPixmap& from, const QPixmap& to, bool forward,
                                        std::function<void()> done) {
  auto* view = new TransitionView(host_, style_, from, to, forward);
  view->setGeometry(host_->rect());
  view->show();
  view->raise();
  transition_ = view;
  transitionDone_ = std::move(done);
  auto* animation = new QVariantAnimation(view);
  animation->setDuration(kTransitionMilliseconds);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->setEasingCurve(QEasingCurve::InOutCubic);
  connect(animation, &QVariantAnimation::valueChanged, view,
          [view](const QVariant& value) { view->setProgress(value.toDouble()); });
  connect(animation, &QAbstractAnimation::finished, this, [this, animation] {
    // Ignores a finish from an animation that finishTransition() has already let go of.
    if (animation_ == animation) finishTransition();
  });
  animation_ = animation;
  animation->start();
}

void ModalPresentation::finishTransition() {
  QPointer<QVariantAnimation> animation = animation_;
  // Cleared before stop(), so a finish reported from within that call does not enter this method
  // again.
  animation_ = nullptr;
  if (animation) animation->stop();
  // The view owns the animation, which may be the one reporting its end right now.
  if (transition_) {
    transition_->hide();
    transition_->deleteLater();
    transition_ = nullptr;
  }
  // Taken out of the member before the call, so the callback runs at most once.
  std::function<void()> done = std::move(transitionDone_);
  transitionDone_ = nullptr;
  if (done) done();
}

bool ModalPresentation::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_ && event->type() == QEvent::Resize) {
    // The content was parented to the host but not added to a layout, so its size has to be kept
    // in step here.
    if (content_) content_->setGeometry(host_->rect());
    if (transition_) transition_->setGeometry(host_->rect());
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavimo
