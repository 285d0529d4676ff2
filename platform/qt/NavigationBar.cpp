/*
 * Lays out and paints the strip with the title label, a built-in back button, and the buttons made
 * for the left and right items. The setters that change a button end in layoutChildren, which also
 * runs on resize, so positions are computed in one place. The left item and the back button share
 * one slot, and the item wins. The left item has to be set before the back title, because
 * setBackTitle decides whether the back button shows.
 */
#include "NavigationBar.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "platform/qt/BarButton.h"
#include "platform/qt/BarButtonItem.h"
#include "platform/qt/FocusToolButton.h"

namespace tavimo {

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent), title_(new QLabel(this)) {
  setFixedHeight(kHeight);
  setAccessibleName(QStringLiteral("Navigation Bar"));
  QFont f = title_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.15);
  title_->setFont(f);
  title_->setAlignment(Qt::AlignCenter);
  title_->setTextFormat(Qt::PlainText);

  auto* back = new FocusToolButton(this);
  back->setArrowType(Qt::LeftArrow);
  back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  back->setAccessibleName(QStringLiteral("Back"));
  connect(back, &QToolButton::clicked, this, &NavigationBar::backRequested);
  back->hide();
  back_ = back;
}

void NavigationBar::setTitle(const QString& title) {
  title_->setText(title);
  title_->setAccessibleName(title);
}

QString NavigationBar::title() const { return title_->text(); }

void NavigationBar::setBackTitle(const QString& title) {
  auto* back = static_cast<QToolButton*>(back_);
  back->setText(title);
  back->setToolTip(QStringLiteral("Back to ") + title);
  // setLeftItem only hides the back button, and a null item does not bring it back, so this line
  // is what shows it again.
  back->setVisible(!title.isEmpty() && leftItem_ == nullptr);
  layoutChildren();
}

namespace {

// A bar's button may be replaced from inside its own click (a push or a pop in its action),
// so it goes once that click is over.
void retire(QPointer<QWidget>& button) {
  if (button) {
    button->hide();
    button->deleteLater();
  }
  // Cleared now, though the button lives on until the event loop runs, so the next layout no
  // longer counts it.
  button = nullptr;
}

}  // namespace

void NavigationBar::setLeftItem(BarButtonItem* item) {
  leftItem_ = item;
  replaceButton(leftButton_, item);
  if (item != nullptr) back_->hide();
  layoutChildren();
}

void NavigationBar::setRightItem(BarButtonItem* item) {
  rightItem_ = item;
  replaceButton(rightButton_, item);
  layoutChildren();
}

void NavigationBar::replaceButton(QPointer<QWidget>& button, BarButtonItem* item) {
  retire(button);
  if (item == nullptr) return;
  auto* made = new BarButton(item, this);
  // A child made after its parent is on screen stays hidden until it is shown explicitly.
  made->show();
  button = made;
}

void NavigationBar::resizeEvent(QResizeEvent* /*event*/) { layoutChildren(); }

void NavigationBar::layoutChildren() {
  const int margin = 6;
  int left = margin;
  int right = width() - margin;
  // isVisibleTo asks whether the back button would show along with the bar, so the layout is right
  // even before the bar itself is shown.
  QWidget* leftWidget = leftButton_ ? leftButton_.data() : (back_->isVisibleTo(this) ? back_ : nullptr);
  if (leftWidget != nullptr) {
    const QSize s = leftWidget->sizeHint().expandedTo(QSize(40, 36));
    leftWidget->setGeometry(left, (height() - s.height()) / 2, s.width(), s.height());
    left += s.width();
  }
  if (rightButton_) {
    const QSize s = rightButton_->sizeHint().expandedTo(QSize(40, 36));
    rightButton_->setGeometry(right - s.width(), (height() - s.height()) / 2, s.width(), s.height());
    right -= s.width();
  }
  // The title stays centred on the bar as long as the buttons leave room for it.
  const int side = std::max(left, width() - right);
  // At width 400, a left button 60 wide and no right one give left 66 against 6 on the right, so
  // side is 66 and the title is 268 wide.
  title_->setGeometry(side, 0, std::max(0, width() - 2 * side), height());
}

void NavigationBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0xf4, 0xf4, 0xf6));
  p.setPen(QColor(0xc8, 0xc8, 0xcc));
  p.drawLine(0, height() - 1, width(), height() - 1);
}

}  // namespace tavimo
