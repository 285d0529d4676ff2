#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace tavimo {

// The application's one window. It holds the root screen (the navigation stack) and keeps
// the shape its owner asks for: after the user resizes it, its height follows its width
// where the window manager allows. It goes full screen and back on request; Escape that no
// screen, menu or panel inside took leaves full screen.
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

  // Full screen, or back to the size and place the window had before it.
  void setFullScreen(bool fullScreen);
  // Where the window goes (its frame's corner) and its size; while full screen, where it
  // goes back to when it leaves.
  void setPlacement(const QPoint& framePosition, const QSize& size);

 signals:
  // The window went full screen or came back, by setFullScreen or by the window manager.
  void fullScreenChanged(bool fullScreen);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QPointer<QWidget> root_;
  std::function<int(int)> heightForWidth_;
  QTimer reshape_;
  // The window's own area to go back to after full screen (empty when there is none), and
  // where the area lay inside the frame before.
  QRect normalGeometry_;
  QPoint frameOffset_;
  bool wasFullScreen_ = false;
};

}  // namespace tavimo
