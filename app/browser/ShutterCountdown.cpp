/*
 * Runs the count on one timer and one number, figure_, where above 0 means counting. After
 * construction only showFigure() changes that number, so visibility, Escape and the signal stay in
 * step with it. start() shows the first figure and starts the timer; each tick lowers it, and the
 * tick that finds 1 hides the overlay and calls fire_.
 */
#include "ShutterCountdown.h"

#include <QEvent>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace tavimo {

ShutterCountdown::ShutterCountdown(QWidget* picture, std::function<void()> fire, QWidget* screen)
    : QWidget(screen),
      picture_(picture),
      fire_(std::move(fire)),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), screen)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  hide();
  step_.setInterval(kStepMilliseconds);
  connect(&step_, &QTimer::timeout, this, &ShutterCountdown::step);
  // Escape is the count's only while it runs; otherwise it stays with whatever else wants it.
  escape_->setContext(Qt::WidgetWithChildrenShortcut);
  escape_->setEnabled(false);
  connect(escape_, &QShortcut::activated, this, &ShutterCountdown::cancel);
  picture_->installEventFilter(this);
}

void ShutterCountdown::start(int firstFigure) {
  // A first figure of 0 or less does nothing at all: it does not fire at once.
  if (isCounting() || firstFigure <= 0) return;
  follow();
  showFigure(firstFigure);
  step_.start();
}

void ShutterCountdown::cancel() {
  if (!isCounting()) return;
  step_.stop();
  showFigure(0);
}

void ShutterCountdown::step() {
  if (figure_ > 1) {
    showFigure(figure_ - 1);
    return;
  }
  // The count is fully over before fire_ runs, so a callback that calls cancel(), as the shutter's
  // press does, finds nothing to cancel. From 3, the ticks show 2, show 1, then fire.
  step_.stop();
  showFigure(0);
  if (fire_) fire_();
}

void ShutterCountdown::showFigure(int figure) {
  figure_ = figure;
  escape_->setEnabled(figure > 0);
  setAccessibleName(figure > 0 ? QString::number(figure) : QString());
  setVisible(figure > 0);
  if (figure > 0) raise();
  update();
  emit figureChanged(figure);
}

void ShutterCountdown::follow() {
  if (!parentWidget()) return;
  setGeometry(QRect(picture_->mapTo(parentWidget(), QPoint(0, 0)), picture_->size()));
}

bool ShutterCountdown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) follow();
  return QWidget::eventFilter(watched, event);
}

void ShutterCountdown::paintEvent(QPaintEvent* /*event*/) {
  if (figure_ <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A figure the picture cannot swallow, whatever the effect: white on a dark disc.
  const int side = std::min(width(), height());
  const qreal radius = side * 0.22;
  const QPointF centre = QRectF(rect()).center();
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 110));
  p.drawEllipse(centre, radius, radius);

  QFont font = this->font();
  // A 400-pixel short side gives a radius of 88 and a 110-pixel font; the floor of 1 keeps the
  // size valid on a tiny picture.
  font.setPixelSize(std::max(1, static_cast<int>(radius * 1.25)));
  font.setBold(true);
  QPainterPath figure;
  figure.addText(0, 0, font, QString::number(figure_));
  // Centred by the drawn outline, not the font's metrics, so every figure sits mid-disc.
  const QRectF bounds = figure.boundingRect();
  figure.translate(centre - bounds.center());
  p.setPen(QPen(QColor(0, 0, 0, 140), std::max(2.0, radius * 0.04)));
  p.setBrush(Qt::white);
  p.drawPath(figure);
}

}  // namespace tavimo
