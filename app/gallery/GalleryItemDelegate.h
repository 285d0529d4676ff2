#pragma once

#include <QStyledItemDelegate>

namespace tavimo {

// One cell of the gallery: the thumbnail fitted into a square whatever its shape, a play mark
// on videos, and the file name beneath, shortened in the middle where it is too long (the
// date at its end stays readable). The current cell is framed in the focus colour.
class GalleryItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static constexpr int kPadding = 8;
};

}  // namespace tavimo
