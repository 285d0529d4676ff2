#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <string>

namespace tavimo {

// `--stats`: once a second, one line on standard error with the frames the camera
// delivered, those shown and those dropped at the busy capture queue (per second), the
// effect's mean and worst time per frame and the process's CPU use in percent of one core.
class StatsReporter : public QObject {
  Q_OBJECT

 public:
  // `describe` names what is on screen (the effect's title) for each line.
  explicit StatsReporter(std::function<std::string()> describe, QObject* parent = nullptr);
  void start();

 private:
  void report();

  std::function<std::string()> describe_;
  QTimer timer_;
  double lastCpu_ = 0.0;
  double lastWall_ = 0.0;
};

}  // namespace tavimo
