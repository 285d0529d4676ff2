#pragma once

#include <QPointer>
#include <QRect>

#include "platform/qt/Slider.h"
#include "platform/qt/TableViewCell.h"

class QLabel;

namespace tavimo {

// A row with a slider beside its label. The slider sits at a fixed frame on the cell itself,
// whatever the cell's size, and the row never shows a selection highlight (the table still
// reports taps on it). Beside the slider the row shows the slider's whole value, the number
// a value of the slider stores, so that a user can set an exact number. A row narrower than
// the phone's (a small window, a large scale factor) cannot hold the frame: there the slider
// shortens, down to kMinimumSliderWidth, and then moves left, so it always shows whole.
class UITableViewSliderCell : public TableViewCell {
  Q_OBJECT

 public:
  // The phone's initWithFrame:reuseIdentifier:; the rectangle is not used.
  UITableViewSliderCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent = nullptr);
  ~UITableViewSliderCell() override;

  Slider* slider() const { return slider_.data(); }
  // Makes `slider` the row's slider without moving it into the cell. A slider without a
  // parent is kept alive by the cell.
  void setSlider(Slider* slider);

  void setSelected(bool selected, bool animated) override;

  QLabel* valueLabel() const { return valueLabel_; }

  static constexpr QRect kSliderFrame{150, 13, 150, 10};
  static constexpr int kMinimumSliderWidth = 80;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showValue();
  void layoutSlider();

  QPointer<Slider> slider_;
  QLabel* valueLabel_;
  QMetaObject::Connection valueConnection_;
};

}  // namespace tavimo
