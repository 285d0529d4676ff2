/*
 * Draws an on/off switch and tells the user's changes from the code's. The button's checked state
 * is the truth; the knob_ animation only supplies a position for paintEvent() while it runs. Both
 * kinds of change arrive in the toggled() handler, where settingInCode_ decides whether the knob
 * slides and valueChanged() is emitted.
 */
#include "Switch.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "platform/qt/FocusRing.h"

namespace tavimo {
namespace {

const QColor kOn(0x34, 0xc7, 0x59);
const QColor kOff(0xe3, 0xe3, 0xe8);

}  // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(kStandardSize);
  knob_.setDuration(140);
  knob_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&knob_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // A toggle in mid-slide starts from where the knob is: turned off at 0.6, it runs from 0.6 to 0,
  // not from 1.
  connect(this, &QAbstractButton::toggled, this, [this](bool on) {
    // The knob slides for the user's changes and jumps for the code's.
    const double from =
        knob_.state() == QAbstractAnimation::Running ? knob_.currentValue().toDouble() : (on ? 0.0 : 1.0);
    knob_.stop();
    if (isVisible() && !settingInCode_) {
      knob_.setStartValue(from);
      knob_.setEndValue(on ? 1.0 : 0.0);
      knob_.start();
    }
    update();
    if (!settingInCode_) emit valueChanged(on);
  });
}

Switch::Switch(const QRect& frame, QWidget* parent) : Switch(parent) {
  frameOrigin_ = frame.topLeft();
  move(frameOrigin_);
}

void Switch::setOn(bool on) {
  // setChecked() emits toggled() before it returns, so the flag need only be up around this one
  // call. Setting the state already held emits nothing.
  settingInCode_ = true;
  setChecked(on);
  settingInCode_ = false;
}

void Switch::focusInEvent(QFocusEvent* event) {
  // Coming back to the window keeps the earlier answer, since that reason does not say how the
  // focus first got here.
  if (event->reason() != Qt::ActiveWindowFocusReason) keyboardFocus_ = FocusRing::shownFor(event->reason());
  QAbstractButton::focusInEvent(event);
}

void Switch::keyPressEvent(QKeyEvent* event) {
  // Space toggles through the button's own press and release; Return toggles at once.
  if (FocusRing::isActivationKey(event) && event->key() != Qt::Key_Space) {
    event->accept();
    click();
    return;
  }
  // Up and Down belong to whatever holds the switch (a list moves from row to row), not to
  // the button's own arrow-key focus moves.
  if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
    event->ignore();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void Switch::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t =
      knob_.state() == QAbstractAnimation::Running ? knob_.currentValue().toDouble() : (isChecked() ? 1.0 : 0.0);
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = track.height() / 2.0;
  QColor fill;
  fill.setRgbF(kOff.redF() + (kOn.redF() - kOff.redF()) * t, kOff.greenF() + (kOn.greenF() - kOff.greenF()) * t,
               kOff.blueF() + (kOn.blueF() - kOff.blueF()) * t);
  if (!isEnabled()) fill.setAlphaF(0.5);
  p.setPen(QPen(QColor(0, 0, 0, static_cast<int>(28 * (1.0 - t))), 1.0));
  p.setBrush(fill);
  p.drawRoundedRect(track, radius, radius);

  const double r = radius - 2.0;
  // At 40 by 24 the track is 39 by 23, so r is 9.5 and the knob's centre runs from 12 (off) to 28
  // (on), the same distance from either end.
  const double x = track.left() + 2.0 + r + t * (track.width() - 4.0 - 2.0 * r);
  const double cy = track.center().y();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 40));
  p.drawEllipse(QPointF(x, cy + 0.8), r, r);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(x, cy), r, r);
  if (hasFocus() && keyboardFocus_) {
    FocusRing::paint(p, track, radius);
  }
}

}  // namespace tavimo
