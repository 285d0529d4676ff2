/*
 * Recognises the keys that press a focused control and draws the ring around it, restoring the
 * painter's state afterwards.
 */
#include "FocusRing.h"

#include <QKeyEvent>
#include <QPainter>

namespace tavimo {

bool FocusRing::isActivationKey(const QKeyEvent* event) {
  if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  return event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

void FocusRing::paint(QPainter& painter, const QRectF& bounds, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(color(), kWidth));
  // A stroke straddles its path, so moving the path in by half the pen width puts its outer edge
  // on the bounds.
  const double inset = kWidth / 2.0;
  painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), radius, radius);
  painter.restore();
}

}  // namespace tavimo
