#pragma once

#include <QColor>
#include <QRectF>
#include <Qt>

class QKeyEvent;
class QPainter;

namespace tavimo {

// How the controls show and answer the keyboard focus, the same on every screen: a ring in
// the accent colour around the focused control, and Space or Return to press it.
class FocusRing {
 public:
  // Whether the focus, taken for `reason`, is to be marked. A click that gives a control the
  // focus marks nothing: the pointer shows where the user is.
  static bool shownFor(Qt::FocusReason reason) { return reason != Qt::MouseFocusReason; }
  // Space, Return or Enter (the keypad's too), without other modifiers.
  static bool isActivationKey(const QKeyEvent* event);
  // The ring, drawn just inside `bounds` with rounded corners.
  static void paint(QPainter& painter, const QRectF& bounds, double radius);

  static constexpr double kWidth = 2.0;
  static QColor color() { return {0x0a, 0x7a, 0xff}; }
};

}  // namespace tavimo
