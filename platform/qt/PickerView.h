#pragma once

#include <QComboBox>
#include <QRect>

namespace tavimo {

// The phone's picker wheel, which offers one choice out of a list of rows. The desktop's own
// control for that is the drop-down list, which this is.
class PickerView : public QComboBox {
  Q_OBJECT

 public:
  explicit PickerView(QWidget* parent = nullptr);
  // The phone's initWithFrame. The wheel is drawn across a frame lower than itself; here the
  // widget is the frame grown about its centre line to the list's own height.
  explicit PickerView(const QRect& frame, QWidget* parent = nullptr);

  QRect frame() const { return frame_; }
  void setFrame(const QRect& frame);

 private:
  QRect frame_;
};

}  // namespace tavimo
