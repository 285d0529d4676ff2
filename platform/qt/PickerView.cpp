/*
 * A drop-down list placed by a frame that may be lower than the list itself.
 */
#include "PickerView.h"

#include <algorithm>

namespace tavimo {

PickerView::PickerView(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

PickerView::PickerView(const QRect& frame, QWidget* parent) : PickerView(parent) { setFrame(frame); }

void PickerView::setFrame(const QRect& frame) {
  frame_ = frame;
  const int height = std::max(frame.height(), sizeHint().height());
  // A frame at y 100, 20 high, with a list 30 high gives y 95.
  setGeometry(frame.x(), frame.y() + (frame.height() - height) / 2, frame.width(), height);
}

}  // namespace tavimo
