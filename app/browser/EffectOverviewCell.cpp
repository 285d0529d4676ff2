/*
 * Draws one cell of the grid: background, ring and title are painted here, while the picture is a
 * child widget lying on top. pictureRect and labelRect divide the cell between them from the same
 * label height, which the owner sets through setTitleFont after measuring with titleFits.
 */
#include "EffectOverviewCell.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/qt/ImageView.h"

namespace tavimo {
namespace {

const QColor kAccent(0xff, 0xd6, 0x0a);
const QColor kTitle(0xe5, 0xe5, 0xea);
const QColor kSelectedBackground(0x3a, 0x3a, 0x3c);
const QColor kHoverBackground(0x26, 0x26, 0x28);
constexpr int kRing = 3;

}  // namespace

EffectOverviewCell::EffectOverviewCell(const QString& title, QWidget* parent)
    : QAbstractButton(parent), picture_(new ImageView(this)) {
  setText(title);
  setAccessibleName(title);
  // The overview moves its own keyboard cell; a click must not take the focus from it.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  // Lets clicks on the picture fall through to the button.
  picture_->setAttribute(Qt::WA_TransparentForMouseEvents);
  titleFont_ = font();
}

void EffectOverviewCell::setTitleFont(const QFont& font, int labelHeight) {
  titleFont_ = font;
  labelHeight_ = labelHeight;
  // A new label height changes the picture's room without any resize event, so the picture is
  // placed here too.
  picture_->setGeometry(pictureRect());
  update();
}

QRect EffectOverviewCell::labelRect() const {
  // In a cell 150 high with a label of 24, the label starts at 150 - 6 - 24 = 120, just where the
  // picture, 114 high from 6, ends.
  return {kPadding, height() - kPadding - labelHeight_, width() - 2 * kPadding, labelHeight_};
}

bool EffectOverviewCell::titleFits(const QString& title, const QFont& font, const QSize& room) {
  // The current effect's title is bold: it must fit so too.
  QFont bold = font;
  bold.setBold(true);
  // A word wider than the room cannot be wrapped, so the rectangle comes out too wide and the test
  // fails.
  const QRect needed =
      QFontMetrics(bold).boundingRect(QRect(QPoint(0, 0), room), Qt::AlignCenter | Qt::TextWordWrap, title);
  return needed.width() <= room.width() && needed.height() <= room.height();
}

ImageRef EffectOverviewCell::image() const { return picture_->image(); }

void EffectOverviewCell::setImage(ImageRef image) { picture_->setImage(std::move(image)); }

void EffectOverviewCell::setCurrent(bool current) {
  if (current_ == current) return;
  current_ = current;
  setAccessibleDescription(current ? QStringLiteral("Current effect") : QString());
  update();
}

void EffectOverviewCell::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QRect EffectOverviewCell::pictureRect() const {
  const int w = width() - 2 * kPadding;
  return {kPadding, kPadding, w, height() - 2 * kPadding - labelHeight_};
}

void EffectOverviewCell::resizeEvent(QResizeEvent* /*event*/) { picture_->setGeometry(pictureRect()); }

void EffectOverviewCell::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF whole = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (selected_ || underMouse()) {
    QPainterPath background;
    background.addRoundedRect(whole, 8, 8);
    // Selection wins over hovering when both apply.
    p.fillPath(background, selected_ ? kSelectedBackground : kHoverBackground);
  }
  const QRect picture = pictureRect();
  if (current_) {
    p.setPen(QPen(kAccent, kRing));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so moving the path out by 1.5 puts the 3-pixel ring wholly
    // outside the picture, which would otherwise cover its inner half; the padding of 6 leaves
    // room for it.
    p.drawRoundedRect(QRectF(picture).adjusted(-kRing / 2.0, -kRing / 2.0, kRing / 2.0, kRing / 2.0), 3, 3);
  }
  QFont f = titleFont_;
  f.setBold(current_);
  p.setFont(f);
  p.setPen(current_ ? kAccent : kTitle);
  const QRect label = labelRect();
  // The test measures bold type even for a regular title, so marking a cell as current never
  // switches its title between wrapped and elided.
  if (titleFits()) {
    p.drawText(label, Qt::AlignCenter | Qt::TextWordWrap, text());
  } else {
    p.drawText(label, Qt::AlignCenter, QFontMetrics(f).elidedText(text(), Qt::ElideRight, label.width()));
  }
}

}  // namespace tavimo
