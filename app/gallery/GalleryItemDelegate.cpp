/*
 * Draws a gallery cell and tells the view how large one is. sizeHint() and paint() share the
 * model's thumbnail edge and kPadding, so a change to the layout in one must be matched in the
 * other. paint() works from back to front: selection, focus frame, thumbnail with its video mark,
 * then the name.
 */
#include "GalleryItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "app/gallery/GalleryModel.h"

namespace tavimo {

// With an edge of 160 and a padding of 8 this gives 176 by 184 plus the font's height.
QSize GalleryItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
  const int edge = GalleryModel::kThumbnailEdge;
  return {edge + 2 * kPadding, edge + 3 * kPadding + option.fontMetrics.height()};
}

void GalleryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect cell = option.rect.adjusted(2, 2, -2, -2);
  const QPalette& palette = option.palette;
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.color(QPalette::Highlight).lighter(180));
    painter->drawRoundedRect(cell, 8, 8);
  }
  if (option.state & QStyle::State_HasFocus) {
    // The pen is 2 wide and centred on its path, so the inset of 1 keeps the whole stroke inside
    // the cell.
    painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(cell).adjusted(1, 1, -1, -1), 8, 8);
  }

  const int edge = GalleryModel::kThumbnailEdge;
  const QRect box(option.rect.x() + (option.rect.width() - edge) / 2, option.rect.y() + kPadding, edge, edge);
  const QPixmap thumbnail = index.data(Qt::DecorationRole).value<QPixmap>();
  if (!thumbnail.isNull()) {
    // A 320 by 180 thumbnail becomes 160 by 90 and is centred with 35 pixels free above and below.
    const QSize fitted = thumbnail.size().scaled(box.size(), Qt::KeepAspectRatio);
    const QRect picture(box.x() + (edge - fitted.width()) / 2, box.y() + (edge - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->drawPixmap(picture, thumbnail);
    if (index.data(GalleryModel::VideoRole).toBool()) {
      // A play mark in a dark disc, so a video is told from a picture at a glance.
      const QPointF centre = picture.center();
      painter->setPen(Qt::NoPen);
      painter->setBrush(QColor(0, 0, 0, 150));
      painter->drawEllipse(centre, 18, 18);
      QPainterPath play;
      play.moveTo(centre + QPointF(-6, -9));
      play.lineTo(centre + QPointF(10, 0));
      play.lineTo(centre + QPointF(-6, 9));
      play.closeSubpath();
      painter->fillPath(play, Qt::white);
    }
  }

  // The name starts 175 pixels below the cell's top, since bottom() is the box's last row (8 + 160
  // - 1), which leaves 9 pixels under it.
  const QRect text(option.rect.x() + kPadding / 2, box.bottom() + kPadding, option.rect.width() - kPadding,
                   option.fontMetrics.height());
  painter->setPen(palette.color(QPalette::Text));
  painter->drawText(text, Qt::AlignHCenter | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
  painter->restore();
}

}  // namespace tavimo
