/*
 * Runs one fade animation whose value is the overlay's opacity: flash() sizes, shows and raises
 * the widget, each animation step repaints it, and the natural end of the fade hides it. An event
 * filter on the parent keeps the two the same size.
 */
#include "FlashOverlay.h"

#include <QEvent>
#include <QPainter>

namespace tavimo {

FlashOverlay::FlashOverlay(QWidget* over) : QWidget(over) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  fade_.setStartValue(1.0);
  fade_.setEndValue(0.0);
  fade_.setDuration(kFadeMilliseconds);
  // Held near white for a moment, then gone: the eye reads it as a flash, not a fade.
  fade_.setEasingCurve(QEasingCurve::InQuad);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    opacity_ = value.toDouble();
    update();
  });
  connect(&fade_, &QVariantAnimation::finished, this, &QWidget::hide);
  over->installEventFilter(this);
  hide();
}

void FlashOverlay::flash() {
  setGeometry(parentWidget()->rect());
  // start() does nothing on a running animation, so stopping first makes a second flash begin
  // again from full white.
  fade_.stop();
  opacity_ = 1.0;
  show();
  raise();
  fade_.start();
}

bool FlashOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

void FlashOverlay::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // With the InQuad curve, halfway through the fade the opacity is still 0.75, an alpha of 191.
  painter.fillRect(rect(), QColor(255, 255, 255, static_cast<int>(opacity_ * 255)));
}

}  // namespace tavimo
