/*
 * Draws a horizontal slider over a float range and lets mouse, keys, wheel and screen reader move
 * it. Their input ends in setValueFromUser(), while setValue() and range changes go straight to
 * applyValue(), the one place where the value changes. That step clamps, repaints, tells
 * accessibility and emits currentValueChanged; valueChanged follows only for input from the user.
 * Painting and dragging share the mapping between value and pixel in knobX() and valueAt().
 */
#include "Slider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/qt/FocusRing.h"

namespace tavimo {
namespace {

// A float as the double of its shortest decimal form, so that a screen reader that set
// -12.7 reads -12.7 back, not -12.699999809265137.
double decimal(float value) {
  char text[32];
  // to_chars writes the shortest digits that read back as the same float and no terminating null,
  // so the end has to be passed on through written.ptr.
  const auto written = std::to_chars(text, text + sizeof text, value);
  double result = value;
  std::from_chars(text, written.ptr, result);
  return result;
}

}  // namespace

// The slider as a screen reader sees it: a slider with a float value, which it may set, and
// Increase and Decrease actions that step like the arrow keys. Qt's own slider interface
// would offer the integer positions of a QSlider.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SliderAccessible(Slider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast comes before the conversion to void*: with two base classes, the value interface
    // need not start at the same address as the object.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return decimal(slider()->value()); }
  // Takes the user's path, so valueChanged is emitted as for a drag; a value that is not a number
  // is ignored.
  void setCurrentValue(const QVariant& value) override {
    bool ok = false;
    const float v = value.toFloat(&ok);
    if (ok) slider()->setValueFromUser(v);
  }
  QVariant maximumValue() const override { return decimal(slider()->maximumValue()); }
  QVariant minimumValue() const override { return decimal(slider()->minimumValue()); }
  QVariant minimumStepSize() const override { return 1.0; }

  QStringList actionNames() const override {
    return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == increaseAction()) {
      slider()->stepBy(1);
    } else if (name == decreaseAction()) {
      slider()->stepBy(-1);
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  Slider* slider() const { return static_cast<Slider*>(widget()); }
};

namespace {

// Qt asks with the qualified class name; null lets it go on to other factories.
QAccessibleInterface* sliderAccessibleFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("tavimo::Slider") && object != nullptr && object->isWidgetType()) {
    return new SliderAccessible(static_cast<Slider*>(object));
  }
  return nullptr;
}

const QColor kAccent(0x0a, 0x7a, 0xff);
const QColor kTrack(0xd1, 0xd1, 0xd6);

}  // namespace

Slider::Slider(QWidget* parent) : QWidget(parent) {
  // Installed once for the whole program, by the first slider made.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&sliderAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

Slider::Slider(const QRect& frame, QWidget* parent) : Slider(parent) { setFrame(frame); }

void Slider::setFrame(const QRect& frame) {
  frame_ = frame;
  // The widget takes kHeight rows centred on the frame's height; frame_ keeps the rectangle as
  // given.
  setGeometry(frame.x(), frame.y() + (frame.height() - kHeight) / 2, frame.width(), kHeight);
}

void Slider::setMinimumValue(float minimum) {
  if (std::isnan(minimum)) return;
  minimum_ = minimum;
  // The other end gives way, so the range is never inverted: a minimum of 20 on 0 to 10 makes it
  // 20 to 20 and the value 20.
  maximum_ = std::max(maximum_, minimum_);
  applyValue(value_);
  // Needed even when the value stays the same, since the knob's place depends on the range.
  update();
}

void Slider::setMaximumValue(float maximum) {
  if (std::isnan(maximum)) return;
  maximum_ = maximum;
  minimum_ = std::min(minimum_, maximum_);
  applyValue(value_);
  update();
}

void Slider::setValue(float value) { applyValue(value); }

bool Slider::applyValue(float value) {
  // NaN would pass through the clamp, as its comparisons are all false.
  if (std::isnan(value)) return false;
  const float clamped = std::clamp(value, minimum_, maximum_);
  // An unchanged value emits nothing, so a slot that sets the same value back does not start a
  // loop.
  if (clamped == value_) return false;
  value_ = clamped;
  update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, decimal(value_));
    QAccessible::updateAccessibility(&event);
  }
  emit currentValueChanged(value_);
  return true;
}

void Slider::setValueFromUser(float value) {
  if (applyValue(value)) emit valueChanged(value_);
}

void Slider::stepBy(int steps) {
  if (steps == 0) return;
  // Steps land on whole numbers: from 2.4, one step up gives 3 and one down gives 2. Only the ends
  // of the range can leave a fraction.
  const float from = steps > 0 ? std::floor(value_) : std::ceil(value_);
  setValueFromUser(from + static_cast<float>(steps));
}

void Slider::pageBy(int pages) {
  if (pages == 0) return;
  // A page is a tenth of the range, rounded, but at least 1: 10 for 0 to 100, and 1 for 0 to 3.
  // From 42.6 with a page of 10, paging up gives 52.
  const float page = std::max(1.0f, std::round((maximum_ - minimum_) / 10.0f));
  const float from = pages > 0 ? std::floor(value_) : std::ceil(value_);
  setValueFromUser(from + static_cast<float>(pages) * page);
}

double Slider::knobX() const {
  const double usable = std::max(1, width() - 2 * kKnobRadius);
  const double span = static_cast<double>(maximum_) - minimum_;
  // An empty range puts the knob at the left end instead of dividing by zero.
  const double fraction = span > 0.0 ? (static_cast<double>(value_) - minimum_) / span : 0.0;
  return kKnobRadius + fraction * usable;
}

float Slider::valueAt(double x) const {
  const double usable = std::max(1, width() - 2 * kKnobRadius);
  // Positions past either end count as that end, so a drag may leave the widget. With 200 usable
  // pixels and a range of 0 to 50, 50 pixels along is a quarter, or 12.5.
  const double fraction = std::clamp((x - kKnobRadius) / usable, 0.0, 1.0);
  return static_cast<float>(minimum_ + fraction * (static_cast<double>(maximum_) - minimum_));
}

void Slider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const double x = event->position().x();
  const double knob = knobX();
  // Taking hold of the knob keeps it under the pointer; a press on the track jumps there.
  if (std::abs(x - knob) <= kKnobRadius) {
    // With the knob at 100 and the press at 104 the offset is 4, so moving to 124 asks for the
    // value at 120. The press itself changes nothing.
    grabOffset_ = x - knob;
  } else {
    grabOffset_ = 0.0;
    setValueFromUser(valueAt(x));
  }
  dragging_ = true;
  event->accept();
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return;
  setValueFromUser(valueAt(event->position().x() - grabOffset_));
  event->accept();
}

void Slider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  dragging_ = false;
  event->accept();
}

void Slider::keyPressEvent(QKeyEvent* event) {
  if (!verticalKeysStep_ && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
    // Ignored, the key goes on to the parent widget.
    event->ignore();
    return;
  }
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      stepBy(-1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      stepBy(1);
      break;
    case Qt::Key_PageUp:
      pageBy(1);
      break;
    case Qt::Key_PageDown:
      pageBy(-1);
      break;
    case Qt::Key_Home:
      setValueFromUser(minimum_);
      break;
    case Qt::Key_End:
      setValueFromUser(maximum_);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void Slider::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // A usual wheel notch is 120 units; finer devices send less, so the rest is carried over. Three
  // deltas of 50 make one step and leave 30. Division and remainder both round towards zero, so
  // scrolling down works alike.
  wheelRemainder_ += delta.y() != 0 ? delta.y() : -delta.x();
  const int steps = wheelRemainder_ / 120;
  wheelRemainder_ %= 120;
  const float before = value_;
  stepBy(steps);
  // At an end the wheel goes on to scroll whatever holds the slider.
  if (value_ == before && steps != 0) {
    event->ignore();
    return;
  }
  event->accept();
}

void Slider::focusInEvent(QFocusEvent* event) {
  // Coming back to the window keeps the earlier choice of whether the ring is shown.
  if (event->reason() != Qt::ActiveWindowFocusReason) keyboardFocus_ = FocusRing::shownFor(event->reason());
  update();
  QWidget::focusInEvent(event);
}

void Slider::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void Slider::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double cy = height() / 2.0;
  const double left = kKnobRadius;
  const double right = width() - kKnobRadius;
  const double knob = knobX();
  const QColor accent = isEnabled() ? kAccent : kTrack.darker(115);

  p.setPen(Qt::NoPen);
  p.setBrush(kTrack);
  p.drawRoundedRect(QRectF(left - 2.0, cy - 2.0, right - left + 4.0, 4.0), 2.0, 2.0);
  p.setBrush(accent);
  // Painted over the track, from its left end to just past the knob's centre, where the knob hides
  // the edge.
  p.drawRoundedRect(QRectF(left - 2.0, cy - 2.0, knob - left + 4.0, 4.0), 2.0, 2.0);

  // The inset leaves room for the outline and for the shadow, which is drawn first, slightly
  // larger and a pixel lower.
  const double r = kKnobRadius - 1.5;
  p.setBrush(QColor(0, 0, 0, 38));
  p.drawEllipse(QPointF(knob, cy + 1.0), r + 0.5, r + 0.5);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0, 0, 0, dragging_ ? 60 : 36), 1.0));
  p.drawEllipse(QPointF(knob, cy), r, r);
  if (hasFocus() && keyboardFocus_) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAccent, 2.0));
    p.drawEllipse(QPointF(knob, cy), r - 0.5, r - 0.5);
  }
}

}  // namespace tavimo
