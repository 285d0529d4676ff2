#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QStackedWidget;

namespace tavimo {

class NavigationBar;
class ViewController;

// A stack of screens under a navigation bar. The bar shows the top screen's title and
// items, and a back button to the screen below it; Escape does what the back button does.
// Screens pushed here belong to the stack (Qt parent ownership) until they are popped.
class NavigationController : public QWidget {
  Q_OBJECT

 public:
  explicit NavigationController(ViewController* root, QWidget* parent = nullptr);

  NavigationBar* navigationBar() const { return bar_; }
  const QList<ViewController*>& viewControllers() const { return stack_; }
  ViewController* topViewController() const { return stack_.isEmpty() ? nullptr : stack_.back(); }

  void pushViewController(ViewController* controller, bool animated);
  // Pops the top screen unless it is the root; the popped screen is deleted later. Returns it.
  ViewController* popViewControllerAnimated(bool animated);
  // Gives the keyboard to the top screen's initial focus widget.
  void focusTopViewController(Qt::FocusReason reason);

  // While on, the bar lies over the root screen, whose content runs on under it (a picture
  // that fills the screen); a screen pushed over the root has the bar above it as always.
  void setBarOverRoot(bool over);
  bool barOverRoot() const { return barOverRoot_; }

 signals:
  // After a push or a pop, once the new top screen is shown.
  void topViewControllerChanged(ViewController* top);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showTop();
  void refreshBar();
  void placeBar();

  NavigationBar* bar_;
  QStackedWidget* pages_;
  bool barOverRoot_ = false;
  QList<ViewController*> stack_;
  QPointer<ViewController> observed_;
  // Where the keyboard was on a screen when another was pushed over it: it goes back there
  // when the screen comes on top again.
  QHash<const ViewController*, QPointer<QWidget>> coveredFocus_;
};

}  // namespace tavimo
