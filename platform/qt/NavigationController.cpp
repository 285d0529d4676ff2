/*
 * Keeps a list of screens and a stacked widget in step, and fills the bar from the last screen in
 * the list. Push and pop change the list first and then go through showTop, which loads the
 * screen, listens for its item changes, places and fills the bar, and moves the focus. Push
 * remembers the focus of the screen it covers, focusTopViewController uses that entry up, and pop
 * drops the entry of the screen that goes.
 */
#include "NavigationController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/qt/NavigationBar.h"
#include "platform/qt/ViewController.h"

namespace tavimo {

NavigationController::NavigationController(ViewController* root, QWidget* parent)
    : QWidget(parent), bar_(new NavigationBar(this)), pages_(new QStackedWidget(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(bar_);
  layout->addWidget(pages_, 1);
  connect(bar_, &NavigationBar::backRequested, this, [this] { popViewControllerAnimated(true); });
  if (root != nullptr) {
    root->setNavigationController(this);
    stack_.push_back(root);
    pages_->addWidget(root);
  }
}

void NavigationController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The constructor only adds the root, so its view is loaded here on the first show; once it is
  // loaded, later shows leave the screen as it is.
  if (ViewController* top = topViewController(); top != nullptr && !top->isViewLoaded()) showTop();
}

void NavigationController::pushViewController(ViewController* controller, bool /*animated*/) {
  if (controller == nullptr || stack_.contains(controller)) return;
  if (ViewController* old = topViewController()) {
    QWidget* focus = QApplication::focusWidget();
    // Has to be noted before showTop switches pages, since hiding a page takes the focus off it.
    if (focus != nullptr && old->isAncestorOf(focus)) coveredFocus_.insert(old, focus);
    old->viewDidDisappear();
  }
  controller->setNavigationController(this);
  stack_.push_back(controller);
  pages_->addWidget(controller);
  showTop();
}

ViewController* NavigationController::popViewControllerAnimated(bool /*animated*/) {
  if (stack_.size() < 2) return nullptr;
  ViewController* popped = stack_.takeLast();
  coveredFocus_.remove(popped);
  popped->viewDidDisappear();
  pages_->removeWidget(popped);
  popped->hide();
  popped->setNavigationController(nullptr);
  // Deletion waits for the event loop, as the pop may come from a click on the popped screen; the
  // returned pointer is good only until then.
  popped->deleteLater();
  showTop();
  return popped;
}

void NavigationController::showTop() {
  ViewController* top = topViewController();
  if (top == nullptr) return;
  top->loadViewIfNeeded();
  // Without this a covered screen would still refresh the bar, and one that comes back on top
  // would be connected twice.
  if (observed_) disconnect(observed_, &ViewController::navigationItemChanged, this, nullptr);
  observed_ = top;
  connect(top, &ViewController::navigationItemChanged, this, &NavigationController::refreshBar);
  pages_->setCurrentWidget(top);
  placeBar();
  refreshBar();
  top->viewWillAppear();
  focusTopViewController(Qt::OtherFocusReason);
  emit topViewControllerChanged(top);
}

void NavigationController::focusTopViewController(Qt::FocusReason reason) {
  ViewController* top = topViewController();
  if (top == nullptr) return;
  QWidget* focus = coveredFocus_.take(top).data();
  if (focus == nullptr || !focus->isVisibleTo(top)) focus = top->initialFocusWidget();
  (focus != nullptr ? focus : top)->setFocus(reason);
}

void NavigationController::refreshBar() {
  ViewController* top = topViewController();
  if (top == nullptr) return;
  bar_->setTitle(top->title());
  // Set before the back title, which checks for a left item. The root passes an empty back title,
  // so its back button stays hidden.
  bar_->setLeftItem(top->navigationItem().leftBarButtonItem);
  bar_->setRightItem(top->navigationItem().rightBarButtonItem);
  bar_->setBackTitle(stack_.size() > 1 ? stack_[stack_.size() - 2]->title() : QString());
}

void NavigationController::setBarOverRoot(bool over) {
  if (barOverRoot_ == over) return;
  barOverRoot_ = over;
  placeBar();
}

void NavigationController::placeBar() {
  auto* column = static_cast<QVBoxLayout*>(layout());
  const bool over = barOverRoot_ && stack_.size() == 1;
  const bool inColumn = column->indexOf(bar_) >= 0;
  if (over && inColumn) {
    // Out of the column the bar is still a child of this widget but gets no geometry from the
    // layout, so it is sized and raised by hand below.
    column->removeWidget(bar_);
  } else if (!over && !inColumn) {
    column->insertWidget(0, bar_);
  }
  if (over) {
    bar_->setGeometry(0, 0, width(), NavigationBar::kHeight);
    bar_->raise();
  }
}

void NavigationController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (barOverRoot_) placeBar();
}

void NavigationController::keyPressEvent(QKeyEvent* event) {
  // On the root, Escape goes on to QWidget, which ignores it so that a parent can handle it.
  if (event->key() == Qt::Key_Escape && stack_.size() > 1) {
    popViewControllerAnimated(true);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace tavimo
