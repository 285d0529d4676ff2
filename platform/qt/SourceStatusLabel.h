#pragma once

#include <QLabel>
#include <memory>

namespace tavimo {

class FileCamera;

// A line over a screen that says how a file camera's picture is coming along: "Loading..."
// while it is decoded, the error when it cannot be shown, nothing once it shows (or while
// another camera is in use). It covers its parent, lets every click through, and follows
// the camera from whichever thread the camera reports on.
class SourceStatusLabel : public QLabel {
 public:
  SourceStatusLabel(std::shared_ptr<FileCamera> camera, QWidget* parent);
  ~SourceStatusLabel() override;

  // One over `screen` for the file camera among the cameras, if there is one; owned by the
  // screen.
  static SourceStatusLabel* addForFileCamera(QWidget* screen);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showStatus();

  std::shared_ptr<FileCamera> camera_;
};

}  // namespace tavimo
