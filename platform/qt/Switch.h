#pragma once

#include <QAbstractButton>
#include <QRect>
#include <QVariantAnimation>

namespace tavimo {

// The phone's on/off switch: a checkable button drawn as a track with a sliding knob, at a
// standard size of its own whatever frame it is given. valueChanged() reports the user's
// changes (a click, Space or Return, or a screen reader's Toggle, which Qt delivers as toggled());
// setOn() is the code's and is not reported.
class Switch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit Switch(QWidget* parent = nullptr);
  // The phone's initWithFrame: the frame's origin is kept, its size is the standard one.
  explicit Switch(const QRect& frame, QWidget* parent = nullptr);

  // The origin the phone's frame gave it; a row narrower than the phone's moves the switch
  // left of it so that it stays whole (TableViewCell).
  QPoint frameOrigin() const { return frameOrigin_; }

  bool isOn() const { return isChecked(); }
  void setOn(bool on);

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  QSize sizeHint() const override { return kStandardSize; }

  // Centred in a 44-point row at the origin the phone gives it (y 10).
  static constexpr QSize kStandardSize{40, 24};

 signals:
  void valueChanged(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

 private:
  QPoint frameOrigin_;
  int tag_ = 0;
  bool settingInCode_ = false;
  bool keyboardFocus_ = false;
  QVariantAnimation knob_;  // 0 off .. 1 on
};

}  // namespace tavimo
