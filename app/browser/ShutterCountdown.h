#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class QShortcut;

namespace tavimo {

// The shutter's countdown: 3, 2, 1 (or from 5 or 10) in large figures over the live picture,
// one a second, then the shutter. Escape during the count cancels it. The overlay covers `picture` and
// follows it; it lets every touch through to the picture.
class ShutterCountdown : public QWidget {
  Q_OBJECT

 public:
  // `fire` is what the count ends in; the overlay is a child of `screen`, whose keys it
  // shares for Escape.
  ShutterCountdown(QWidget* picture, std::function<void()> fire, QWidget* screen);

  // Starts counting from `firstFigure`; a count already running goes on as it is.
  void start(int firstFigure = kFirstFigure);
  void cancel();
  bool isCounting() const { return figure_ > 0; }
  // The figure on screen, 0 when not counting.
  int figure() const { return figure_; }

  void setStepMilliseconds(int milliseconds) { step_.setInterval(milliseconds); }

  static constexpr int kFirstFigure = 3;
  static constexpr int kStepMilliseconds = 1000;

 signals:
  // A new figure is on screen (3, 2, 1, or from a longer count), or 0 when the count ended or was cancelled.
  void figureChanged(int figure);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void showFigure(int figure);
  void step();
  void follow();

  QWidget* picture_;
  std::function<void()> fire_;
  QTimer step_;
  QShortcut* escape_;
  int figure_ = 0;
};

}  // namespace tavimo
