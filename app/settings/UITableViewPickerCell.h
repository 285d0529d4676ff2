#pragma once

#include <QPointer>
#include <QRect>

#include "platform/qt/PickerView.h"
#include "platform/qt/TableViewCell.h"

namespace tavimo {

// A row with a picker beside its label, at a fixed frame on the cell itself, whatever the
// cell's size. Unlike the slider row it shows the selection highlight as any row does.
class UITableViewPickerCell : public TableViewCell {
  Q_OBJECT

 public:
  // The phone's initWithFrame:reuseIdentifier:: the base cell's frame initialiser.
  UITableViewPickerCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent = nullptr);
  ~UITableViewPickerCell() override;

  PickerView* picker() const { return picker_.data(); }
  // Makes `picker` the row's picker without moving it into the cell. A picker without a
  // parent is kept alive by the cell.
  void setPicker(PickerView* picker);

  static constexpr QRect kPickerFrame{150, 13, 150, 10};

 private:
  QPointer<PickerView> picker_;
};

}  // namespace tavimo
