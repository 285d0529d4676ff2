/*
 * Shows one translucent note with optional buttons near the bottom of its parent. showNote
 * rebuilds the buttons, sets the text, then places, shows and announces the note and starts the
 * single-shot timer that hides it. place computes the geometry, and runs again when the area
 * changes or when the event filter sees the parent resize.
 */
#include "NoteBar.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace tavimo {

namespace {
constexpr int kMargin = 12;
}

NoteBar::NoteBar(QWidget* over) : QFrame(over), label_(new QLabel(this)), layout_(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("noteBar"));
  setAttribute(Qt::WA_TranslucentBackground);
  layout_->setContentsMargins(14, 8, 8, 8);
  layout_->setSpacing(6);
  label_->setStyleSheet(QStringLiteral("color: white;"));
  label_->setWordWrap(true);
  layout_->addWidget(label_, 1);
  hide_.setSingleShot(true);
  connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
  over->installEventFilter(this);
  hide();
}

QString NoteBar::text() const { return label_->text(); }

void NoteBar::showNote(const QString& text, std::vector<Action> actions, int milliseconds) {
  // Deleted later, because a button's action may itself call showNote while that button's click is
  // still running.
  for (QWidget* button : buttons_) button->deleteLater();
  buttons_.clear();
  label_->setText(text);
  setAccessibleName(text);
  label_->setAccessibleName(text);
  for (Action& action : actions) {
    auto* button = new QPushButton(action.text, this);
    button->setAccessibleName(action.text);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: rgba(255,255,255,40); border: none; border-radius: 6px; "
        "padding: 5px 10px; } QPushButton:hover { background: rgba(255,255,255,70); } "
        "QPushButton:focus { outline: none; border: 2px solid #7fb2ff; }"));
    connect(button, &QPushButton::clicked, this, [this, run = std::move(action.run)] {
      // Hidden before the action runs, so a new note shown by the action stays up.
      hide();
      if (run) run();
    });
    layout_->addWidget(button);
    buttons_.push_back(button);
  }
  place();
  show();
  raise();
  // Announced as it appears, as a toast is on the desktop.
  QAccessibleEvent announce(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&announce);
  // Starting a running timer restarts it, so a note that replaces another gets its full time.
  hide_.start(milliseconds);
}

void NoteBar::setArea(const QRect& area) {
  if (area == area_) return;
  area_ = area;
  place();
}

void NoteBar::place() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  const QRect over = area_.isEmpty() ? parent->rect() : area_;
  // Nine tenths of the area but at least 320, unless the margins leave less: an area 800 wide
  // gives 720, one 300 wide gives 276.
  const int width = std::min(over.width() - 2 * kMargin, std::max(320, over.width() * 9 / 10));
  // The label wraps its text, so the height needed depends on the width just chosen.
  const int height = std::max(sizeHint().height(), heightForWidth(width));
  // QRect::bottom() is y + height - 1, hence the + 1 to reach the real edge.
  setGeometry(over.x() + (over.width() - width) / 2, over.bottom() + 1 - height - kMargin, width, height);
}

bool NoteBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QFrame::eventFilter(watched, event);
}

void NoteBar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(20, 20, 24, 225));
  painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace tavimo
