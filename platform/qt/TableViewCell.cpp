/*
 * Draws one table row and turns a click, an activation key or a screen reader's press into the
 * same tap(), which hands the row to its table. The labels are child widgets placed by
 * layoutLabels(); paintEvent() draws the background, highlight, accessory, image, hairline and
 * focus ring. The highlight depends on selected_, pressed_ and fade_ together, so code that
 * changes one of them must also ask for a repaint. The table sets the selection, group position
 * and geometry; a cell without a table ignores taps.
 */
#include "TableViewCell.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/qt/FocusRing.h"
#include "platform/qt/Switch.h"
#include "platform/qt/TableView.h"

namespace tavimo {

// A row as a screen reader sees it: a list item named by its text, with the detail text as
// its description, selected while the row is, checked while it shows a checkmark, and a
// Press action that taps it.
class TableViewCellAccessible : public QAccessibleWidget {
 public:
  explicit TableViewCellAccessible(TableViewCell* cell) : QAccessibleWidget(cell, QAccessible::ListItem) {}

  QString text(QAccessible::Text t) const override {
    // A name set on the widget goes first; the label's text only stands in for an empty one.
    if (t == QAccessible::Name && cell()->accessibleName().isEmpty()) return cell()->textLabel()->text();
    // style() is the cell's own CellStyle here, not QWidget's style. The detail text is offered
    // only for Value1, the one style in which its label is shown.
    if (t == QAccessible::Description && cell()->accessibleDescription().isEmpty() &&
        cell()->style() == TableViewCell::CellStyle::Value1) {
      return cell()->detailTextLabel()->text();
    }
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.selectable = cell()->selectionStyle() != TableViewCell::SelectionStyle::None;
    s.selected = cell()->isSelected();
    s.checked = cell()->accessoryType() == TableViewCell::AccessoryType::Checkmark;
    // Checkable only while checked, so a row without a checkmark is not presented as an unticked
    // choice.
    s.checkable = s.checked;
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name == pressAction()) {
      cell()->tap();
      return;
    }
    QAccessibleWidget::doAction(name);
  }

 private:
  TableViewCell* cell() const { return static_cast<TableViewCell*>(widget()); }
};

namespace {

QAccessibleInterface* cellAccessibleFactory(const QString& key, QObject* object) {
  // Qt passes the class name as the key, so it must match with its namespace; the match is also
  // what makes the cast below valid. Null lets Qt go on to its other factories.
  if (key == QLatin1String("tavimo::TableViewCell") && object != nullptr && object->isWidgetType()) {
    return new TableViewCellAccessible(static_cast<TableViewCell*>(object));
  }
  return nullptr;
}

const QColor kAccent(0x0a, 0x7a, 0xff);
const QColor kSeparator(0xd8, 0xd8, 0xdc);
const QColor kChevron(0xc4, 0xc4, 0xc7);
constexpr double kCornerRadius = 10.0;
constexpr int kAccessoryWidth = 22;

}  // namespace

TableViewCell::TableViewCell(CellStyle style, const QString& reuseIdentifier, QWidget* parent)
    : QWidget(parent),
      style_(style),
      reuseIdentifier_(reuseIdentifier),
      textLabel_(new QLabel(this)),
      detailTextLabel_(new QLabel(this)) {
  // A static local runs its initializer once, so the factory is installed with the first cell and
  // not again for later ones.
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&cellAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setFocusPolicy(Qt::StrongFocus);
  // Qt must paint the parent's ground behind the cell, because the rounded corners of a grouped
  // row leave part of the cell unfilled.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  resize(sizeHint());
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 1.1);
  textLabel_->setFont(f);
  textLabel_->setTextFormat(Qt::PlainText);
  // Mouse events over the text go to the row itself, which tracks the press.
  textLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  detailTextLabel_->setFont(f);
  detailTextLabel_->setTextFormat(Qt::PlainText);
  detailTextLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  detailTextLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette detail = detailTextLabel_->palette();
  detail.setColor(QPalette::WindowText, QColor(0x8e, 0x8e, 0x93));
  detailTextLabel_->setPalette(detail);
  detailTextLabel_->setVisible(style_ == CellStyle::Value1);
  fade_.setDuration(300);
  // The animated value is the highlight's opacity, used as it is in paintEvent().
  fade_.setStartValue(1.0);
  fade_.setEndValue(0.0);
  connect(&fade_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // A widget not yet shown gets its resize event only when it is shown, so the labels are placed
  // here once by hand.
  layoutLabels();
}

TableViewCell::TableViewCell(const QRect& frame, const QString& reuseIdentifier, QWidget* parent)
    : TableViewCell(CellStyle::Default, reuseIdentifier, parent) {
  // An empty frame keeps the size hint's size set by the other constructor.
  if (!frame.isEmpty()) setGeometry(frame);
}

TableView* TableViewCell::tableView() const { return tableView_.data(); }

void TableViewCell::setTableView(TableView* table) { tableView_ = table; }

void TableViewCell::setImage(const QPixmap& image) {
  image_ = image;
  layoutLabels();
  update();
}

void TableViewCell::setSelectionStyle(SelectionStyle style) {
  selectionStyle_ = style;
  // A row that cannot be selected leaves the keyboard to its controls.
  setFocusPolicy(style == SelectionStyle::None ? Qt::NoFocus : Qt::StrongFocus);
  update();
}

void TableViewCell::setAccessoryType(AccessoryType type) {
  if (accessoryType_ == type) return;
  accessoryType_ = type;
  layoutLabels();
  update();
  if (QAccessible::isActive()) {
    // The event names only which state changed; a reader then asks state() for its value, so
    // accessoryType_ has to be set before this.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void TableViewCell::setSelected(bool selected, bool animated) {
  // Read before selected_ and fade_ change, since both feed the answer. The fade then starts only
  // from a highlight that was on show: deselecting a plain row does not make it flash.
  const bool wasShown = isHighlightShown();
  selected_ = selected;
  fade_.stop();
  if (!selected && animated && wasShown && selectionStyle_ != SelectionStyle::None) fade_.start();
  update();
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

bool TableViewCell::isHighlightShown() const {
  if (selectionStyle_ == SelectionStyle::None) return false;
  return selected_ || pressed_ || fade_.state() == QAbstractAnimation::Running;
}

void TableViewCell::setGroupPosition(GroupPosition position) {
  // The table sets the position of its rows at each layout, so this spares a repaint when nothing
  // changed.
  if (groupPosition_ == position) return;
  groupPosition_ = position;
  update();
}

void TableViewCell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutLabels();
}

// Keeps a control whole in a narrow row. Were the margin 10, a control 40 wide at 270 would stay
// there in a row of 320, and move to 250 in a row of 300. In a row too narrow even for that,
// leftmost wins and the right end may be cut off.
int TableViewCell::fittedControlX(int frameX, int width, int rowWidth, int leftmost) {
  if (frameX + width + kControlMargin <= rowWidth) return frameX;
  return std::max(leftmost, rowWidth - kControlMargin - width);
}

void TableViewCell::layoutControls() {
  for (Switch* control : findChildren<Switch*>(Qt::FindDirectChildrenOnly)) {
    // A switch whose frame origin is (0, 0), as when it was made without a frame, is left where it
    // is. The others are placed from their original origin, not their present position, so a row
    // that widens again gets its switch back in place.
    if (control->frameOrigin().isNull()) continue;
    const int x = fittedControlX(control->frameOrigin().x(), control->width(), width(), kTextInset);
    control->move(x, control->frameOrigin().y());
  }
}

void TableViewCell::layoutLabels() {
  layoutControls();
  int left = kTextInset;
  if (!image_.isNull()) {
    // The size in points, not pixels: a pixmap 48 pixels wide at a ratio of 2 takes 24, and the
    // text starts 36 past the inset with the gap of 12.
    const QSize size = image_.deviceIndependentSize().toSize();
    left += size.width() + 12;
  }
  int right = width() - kTextInset;
  if (accessoryType_ != AccessoryType::None) right -= kAccessoryWidth;
  textLabel_->setGeometry(left, 0, std::max(0, right - left), height());
  // The detail takes the right half and sits against its right edge, so a new detail text
  // needs no new layout.
  if (style_ == CellStyle::Value1) {
    const int half = std::max(0, (right - left) / 2);
    detailTextLabel_->setGeometry(right - half, 0, half, height());
  }
}

QPainterPath TableViewCell::backgroundPath() const {
  // A QRectF's right() and bottom() are the true edges; a QRect's lie one short of them.
  const QRectF r = rect();
  QPainterPath path;
  const bool roundTop = groupPosition_ == GroupPosition::Single || groupPosition_ == GroupPosition::Top;
  const bool roundBottom = groupPosition_ == GroupPosition::Single || groupPosition_ == GroupPosition::Bottom;
  if (!roundTop && !roundBottom) {
    path.addRect(r);
    return path;
  }
  const double k = kCornerRadius;
  // The outline runs clockwise from the left edge. arcTo() counts angles anticlockwise from three
  // o'clock, so a sweep of -90 from 180 goes from the left side up to the top.
  path.moveTo(r.left(), r.top() + (roundTop ? k : 0.0));
  if (roundTop) {
    path.arcTo(QRectF(r.left(), r.top(), 2 * k, 2 * k), 180, -90);
    path.lineTo(r.right() - k, r.top());
    path.arcTo(QRectF(r.right() - 2 * k, r.top(), 2 * k, 2 * k), 90, -90);
  } else {
    path.lineTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
  }
  if (roundBottom) {
    path.lineTo(r.right(), r.bottom() - k);
    path.arcTo(QRectF(r.right() - 2 * k, r.bottom() - 2 * k, 2 * k, 2 * k), 0, -90);
    path.lineTo(r.left() + k, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * k, 2 * k, 2 * k), 270, -90);
  } else {
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
  }
  // Draws the left edge, from the bottom corner back up to the start.
  path.closeSubpath();
  return path;
}

void TableViewCell::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath background = backgroundPath();
  p.fillPath(background, Qt::white);
  if (isHighlightShown()) {
    // Selection or a press shows at full strength; otherwise the highlight is what is left of the
    // fade, 0.5 halfway through its 300 ms.
    const double strength = (selected_ || pressed_) ? 1.0 : fade_.currentValue().toDouble();
    QColor highlight = selectionStyle_ == SelectionStyle::Gray ? QColor(0xd9, 0xd9, 0xde) : QColor(0xd4, 0xe5, 0xff);
    highlight.setAlphaF(strength);
    p.fillPath(background, highlight);
  }

  const double cy = height() / 2.0;
  // The accessory's right edge. The points of the marks reach at most 13 to the left of it, inside
  // the 22 that layoutLabels() keeps clear of text.
  const double x = width() - kTextInset;
  p.setBrush(Qt::NoBrush);
  if (accessoryType_ == AccessoryType::DisclosureIndicator || accessoryType_ == AccessoryType::DetailDisclosureButton) {
    p.setPen(QPen(kChevron, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath chevron;
    chevron.moveTo(x - 6.0, cy - 6.5);
    chevron.lineTo(x, cy);
    chevron.lineTo(x - 6.0, cy + 6.5);
    p.drawPath(chevron);
  } else if (accessoryType_ == AccessoryType::Checkmark) {
    p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath check;
    check.moveTo(x - 13.0, cy + 0.5);
    check.lineTo(x - 8.5, cy + 5.0);
    check.lineTo(x, cy - 5.5);
    p.drawPath(check);
  }

  if (!image_.isNull()) {
    const QSizeF size = image_.deviceIndependentSize();
    // An image taller than the row gets a negative y and loses the same amount at top and bottom.
    p.drawPixmap(QPointF(kTextInset, (height() - size.height()) / 2.0), image_);
  }

  // Rows of a group are parted by a hairline from the text's start to the right edge.
  const bool separator = groupPosition_ == GroupPosition::Plain || groupPosition_ == GroupPosition::Top ||
                         groupPosition_ == GroupPosition::Middle;
  if (separator) {
    // Without antialiasing the zero-width pen gives one sharp pixel line instead of a blurred one.
    // It starts at the label's x, so it moves right along with the text when there is an image.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kSeparator, 0));
    const int y = height() - 1;
    p.drawLine(textLabel_->x(), y, width(), y);
    p.setRenderHint(QPainter::Antialiasing);
  }

  if (hasFocus() && keyboardFocus_) {
    p.setPen(QPen(FocusRing::color(), FocusRing::kWidth));
    // The pen is centred on the outline, so the outer half of the ring falls outside the cell
    // along its straight edges and is clipped.
    p.drawPath(background);
  }
}

void TableViewCell::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  pressed_ = true;
  update();
  event->accept();
}

void TableViewCell::mouseMoveEvent(QMouseEvent* event) {
  // Leaving the row cancels the press for good: moving back in with the button still held does not
  // bring it back, and the release then taps nothing.
  if (pressed_ && !rect().contains(event->position().toPoint())) {
    pressed_ = false;
    update();
  }
  event->accept();
}

void TableViewCell::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const bool wasPressed = pressed_;
  pressed_ = false;
  update();
  event->accept();
  // The tap comes last, after the press is cleared, because the delegate may reload the table or
  // change this row during the call.
  if (wasPressed && rect().contains(event->position().toPoint())) tap();
}

void TableViewCell::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // A key that FocusRing does not count as an activation stops here: the break skips the base
      // class, which would pass the key on to the parent.
      if (!FocusRing::isActivationKey(event)) break;
      tap();
      event->accept();
      return;
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Moves as Tab and Shift+Tab do, so the focus can also land on a control inside a row.
      focusNextPrevChild(event->key() == Qt::Key_Down);
      event->accept();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void TableViewCell::focusInEvent(QFocusEvent* event) {
  if (event->reason() != Qt::ActiveWindowFocusReason) keyboardFocus_ = FocusRing::shownFor(event->reason());
  // With margins of 0 the table scrolls just far enough to show the row.
  if (tableView_) tableView_->ensureWidgetVisible(this, 0, 0);
  update();
  QWidget::focusInEvent(event);
}

void TableViewCell::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

void TableViewCell::tap() {
  if (tableView_) tableView_->cellTapped(this);
}

}  // namespace tavimo
