#pragma once

#include <QRect>
#include <QWidget>

namespace tavimo {

// The phone's slider: a float value between a minimum and a maximum. The user drags it with
// the mouse (or a touch; a press on the track jumps there), steps it with the keyboard
// (arrows and the wheel to the next whole number, Page Up/Down by a tenth of the range,
// Home/End to the ends) or sets it through accessibility. As on the phone, valueChanged()
// reports the user's changes only, continuously while a drag goes on; values set in code are
// clamped to the limits in force at that moment and not reported.
class Slider : public QWidget {
  Q_OBJECT

 public:
  explicit Slider(QWidget* parent = nullptr);
  // The phone's initWithFrame: the slider placed on `frame`.
  explicit Slider(const QRect& frame, QWidget* parent = nullptr);

  float minimumValue() const { return minimum_; }
  float maximumValue() const { return maximum_; }
  float value() const { return value_; }
  // A new limit pulls the other limit and the value along where they fall outside it.
  void setMinimumValue(float minimum);
  void setMaximumValue(float maximum);
  // Clamped to the limits as they stand now; a later change of the limits does not bring
  // back a value clamped earlier.
  void setValue(float value);

  // The frame the phone lays the slider out on. The phone draws the knob beyond a frame lower
  // than the knob; a widget cannot draw outside itself, so the widget is the frame grown
  // about its centre line to kHeight, and the knob is drawn and grabbed whole.
  QRect frame() const { return frame_; }
  void setFrame(const QRect& frame);

  // Whether Up and Down step the value as Left and Right do (the default). In a list they
  // are the list's, moving from row to row.
  bool verticalKeysStep() const { return verticalKeysStep_; }
  void setVerticalKeysStep(bool step) { verticalKeysStep_ = step; }

  QSize sizeHint() const override { return {150, kHeight}; }
  QSize minimumSizeHint() const override { return {2 * kKnobRadius + 8, kHeight}; }

  static constexpr int kHeight = 28;
  static constexpr int kKnobRadius = 12;

 signals:
  // The user moved the slider (the phone's value-changed event).
  void valueChanged(float value);
  // The value changed for any reason, code included: for views that show it.
  void currentValueChanged(float value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  friend class SliderAccessible;

  // Sets the value as the user's change: clamped, shown, and reported when it changed.
  void setValueFromUser(float value);
  // The user's steps: an arrow goes to the next whole number, so that a user can reach an
  // exact number; a page is a tenth of the range, in whole numbers.
  void stepBy(int steps);
  void pageBy(int pages);
  // Returns whether the value changed.
  bool applyValue(float value);
  float valueAt(double x) const;
  double knobX() const;

  QRect frame_;
  float minimum_ = 0.0f;
  float maximum_ = 1.0f;
  float value_ = 0.0f;
  bool dragging_ = false;
  double grabOffset_ = 0.0;  // where on the knob the drag took hold
  int wheelRemainder_ = 0;   // eighths of a degree not yet turned into steps
  bool keyboardFocus_ = false;
  bool verticalKeysStep_ = true;
};

}  // namespace tavimo
