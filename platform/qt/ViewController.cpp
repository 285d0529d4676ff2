/*
 * Keeps a screen's navigation item and its link to a navigation stack, emitting
 * navigationItemChanged() after each change to the item.
 */
#include "ViewController.h"

#include "platform/qt/NavigationController.h"

namespace tavimo {

ViewController::ViewController(QWidget* parent) : QWidget(parent) {}

NavigationController* ViewController::navigationController() const {
  // The cast is sound because the setter below accepts nothing but a NavigationController; the
  // QPointer turns null when that widget is destroyed.
  return static_cast<NavigationController*>(navigationController_.data());
}

void ViewController::setNavigationController(NavigationController* controller) { navigationController_ = controller; }

void ViewController::setTitle(const QString& title) {
  navigationItem_.title = title;
  emit navigationItemChanged();
}

void ViewController::setRightBarButtonItem(BarButtonItem* item) {
  navigationItem_.rightBarButtonItem = item;
  emit navigationItemChanged();
}

void ViewController::setLeftBarButtonItem(BarButtonItem* item) {
  navigationItem_.leftBarButtonItem = item;
  emit navigationItemChanged();
}

void ViewController::loadViewIfNeeded() {
  if (viewLoaded_) return;
  // Set before the call, so a viewDidLoad() that leads back here does not run twice.
  viewLoaded_ = true;
  viewDidLoad();
}

}  // namespace tavimo
