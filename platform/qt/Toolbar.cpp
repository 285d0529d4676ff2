/*
 * Turns a list of items into a row of buttons and gaps, rebuilt whole on each setItems() call, and
 * paints the bar's background with a line along its top edge.
 */
#include "Toolbar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"

namespace tavimo {

Toolbar::Toolbar(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
  layout_->setContentsMargins(8, 4, 8, 4);
  layout_->setSpacing(0);
  setFixedHeight(kHeight);
  setAccessibleName(QStringLiteral("Toolbar"));
}

void Toolbar::setItems(const QList<BarButtonItem*>& items) {
  // Deleting a button also takes it out of the layout, so the loop below finds just the spacers
  // left.
  for (QWidget* w : widgets_) delete w;
  widgets_.clear();
  while (QLayoutItem* spacer = layout_->takeAt(0)) delete spacer;
  items_ = items;
  for (BarButtonItem* item : items_) {
    switch (item->kind()) {
      case BarButtonItem::Kind::FlexibleSpace:
        // Equal factors share the spare width evenly: one stretch on each side of a lone button
        // centres it.
        layout_->addStretch(1);
        break;
      case BarButtonItem::Kind::FixedSpace:
        layout_->addSpacing(item->width());
        break;
      case BarButtonItem::Kind::Button: {
        auto* button = new BarButton(item, this);
        layout_->addWidget(button);
        widgets_.push_back(button);
        break;
      }
    }
  }
}

void Toolbar::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xf4, 0xf4, 0xf6));
  p.setPen(QColor(0xc8, 0xc8, 0xcc));
  p.drawLine(0, 0, width(), 0);
}

}  // namespace tavimo
