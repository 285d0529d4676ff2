#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

namespace tavimo {

class BarButtonItem;
class NavigationController;

// What a screen shows in the navigation bar while it is on top of the stack.
struct NavigationItem {
  QString title;
  BarButtonItem* leftBarButtonItem = nullptr;
  BarButtonItem* rightBarButtonItem = nullptr;
};

// A screen: a widget with a navigation item, loaded (viewDidLoad) the first time a
// navigation stack or a presentation is about to show it.
class ViewController : public QWidget {
  Q_OBJECT

 public:
  explicit ViewController(QWidget* parent = nullptr);

  const NavigationItem& navigationItem() const { return navigationItem_; }
  QString title() const { return navigationItem_.title; }
  void setTitle(const QString& title);
  void setRightBarButtonItem(BarButtonItem* item);
  void setLeftBarButtonItem(BarButtonItem* item);

  // The stack the screen is on, or null.
  NavigationController* navigationController() const;
  void setNavigationController(NavigationController* controller);

  bool isViewLoaded() const { return viewLoaded_; }
  // Runs viewDidLoad once.
  void loadViewIfNeeded();

  // The size the screen asks for when it is shown in a popover; empty leaves it to the popover.
  QSize contentSizeForViewInPopover() const { return contentSizeForViewInPopover_; }
  void setContentSizeForViewInPopover(QSize size) { contentSizeForViewInPopover_ = size; }

  // Called when the screen comes on top of its stack, and when it leaves it.
  virtual void viewWillAppear() {}
  virtual void viewDidDisappear() {}

  // The widget that takes the keyboard when the screen comes on top, so that its arrows and
  // Return work at once: the screen itself unless it knows better.
  virtual QWidget* initialFocusWidget() { return this; }

 signals:
  void navigationItemChanged();

 protected:
  virtual void viewDidLoad() {}

 private:
  NavigationItem navigationItem_;
  QPointer<QWidget> navigationController_;  // a NavigationController
  bool viewLoaded_ = false;
  QSize contentSizeForViewInPopover_;
};

}  // namespace tavimo
