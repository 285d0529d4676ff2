/*
 * Holds the row's picker in a QPointer, which turns null if the picker is deleted elsewhere; on
 * replacement or destruction the cell deletes only a picker without a parent.
 */
#include "UITableViewPickerCell.h"

namespace tavimo {

UITableViewPickerCell::UITableViewPickerCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(frame, reuseIdentifier, parent) {
  setPicker(new PickerView(kPickerFrame, this));
}

UITableViewPickerCell::~UITableViewPickerCell() {
  if (picker_ && picker_->parent() == nullptr) delete picker_.data();
}

void UITableViewPickerCell::setPicker(PickerView* picker) {
  if (picker == picker_) return;
  if (picker_ && picker_->parent() == nullptr) delete picker_.data();
  picker_ = picker;
}

}  // namespace tavimo
