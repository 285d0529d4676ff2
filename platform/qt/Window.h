#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tavimo {

// The application's one window. It holds the root screen (the navigation stack) and keeps
// the shape its owner asks for: after the user resizes it, its height follows its width
// where the window manager allows.
class Window : public QWidget {
  Q_OBJECT

 public:
  explicit Window(QWidget* parent = nullptr);

  void setRootViewController(QWidget* root);
  QWidget* rootViewController() const { return root_.data(); }
  // Shows the window, raised and focused.
  void makeKeyAndVisible();

  // The height the window should have for a width; empty leaves any shape.
  void setHeightForWidth(std::function<int(int width)> heightForWidth) { heightForWidth_ = std::move(heightForWidth); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPointer<QWidget> root_;
  std::function<int(int)> heightForWidth_;
  QTimer reshape_;
};

}  // namespace tavimo
