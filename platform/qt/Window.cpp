#include "Window.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tavimo {

Window::Window(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The shape is put right once the user has finished resizing, not against every step.
  reshape_.setSingleShot(true);
  reshape_.setInterval(250);
  connect(&reshape_, &QTimer::timeout, this, [this] {
    if (!heightForWidth_ || isMaximized() || isFullScreen()) return;
    const int wanted = heightForWidth_(width());
    if (std::abs(wanted - height()) > 1) resize(width(), wanted);
  });
}

void Window::setRootViewController(QWidget* root) {
  if (root_) {
    layout()->removeWidget(root_);
    root_->deleteLater();
  }
  root_ = root;
  if (root != nullptr) layout()->addWidget(root);
}

void Window::makeKeyAndVisible() {
  show();
  raise();
  activateWindow();
}

void Window::setFullScreen(bool fullScreen) {
  if (fullScreen == isFullScreen()) return;
  if (fullScreen) {
    normalGeometry_ = geometry();
    frameOffset_ = geometry().topLeft() - pos();
    showFullScreen();
    return;
  }
  showNormal();
  // Window managers differ in what they give back after full screen, and the frame's size
  // is not known until the frame is back: the window's own area is put back explicitly.
  if (normalGeometry_.isValid()) setGeometry(normalGeometry_);
  normalGeometry_ = QRect();
}

void Window::setPlacement(const QPoint& framePosition, const QSize& size) {
  if (isFullScreen()) {
    normalGeometry_ = QRect(framePosition + frameOffset_, size);
    return;
  }
  resize(size);
  move(framePosition);
}

void Window::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool now = isFullScreen();
  if (now == wasFullScreen_) return;
  wasFullScreen_ = now;
  emit fullScreenChanged(now);
}

void Window::keyPressEvent(QKeyEvent* event) {
  // Whatever was open over the picture has had Escape first; only the window is left.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isFullScreen()) {
    setFullScreen(false);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (heightForWidth_ && isVisible() && event->spontaneous()) reshape_.start();
}

}  // namespace tavimo
