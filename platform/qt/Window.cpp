#include "Window.h"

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

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (heightForWidth_ && isVisible() && event->spontaneous()) reshape_.start();
}

}  // namespace tavimo
