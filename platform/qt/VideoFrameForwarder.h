#pragma once

#include <QVideoFrame>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/camera/CameraSource.h"
#include "platform/qt/SensorFrameConverter.h"

namespace tavimo {

// Takes the frames a QVideoSink shows (on the Qt thread, in Qt 6.4), converts them into
// camera frames as `request` asks on a thread of its own and hands them to a session. The Qt thread only
// parks the frame: when conversion falls behind, the oldest waiting frame is replaced, so
// the picture stays current and the interface never waits for it.
class VideoFrameForwarder {
 public:
  VideoFrameForwarder(std::shared_ptr<CameraFrameSink> sink, std::string cameraName, const FrameRequest& request = {});
  ~VideoFrameForwarder();
  VideoFrameForwarder(const VideoFrameForwarder&) = delete;
  VideoFrameForwarder& operator=(const VideoFrameForwarder&) = delete;

  void offer(const QVideoFrame& frame);
  // The camera ended on its own: passed on once, and no frame follows.
  void end(const std::string& reason);
  // Returns once the frame being converted, if any, has been handed over; nothing is handed
  // over afterwards.
  void stop();

 private:
  void run();

  const std::string cameraName_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<QVideoFrame> pending_;
  bool stopping_ = false;
  std::shared_ptr<CameraFrameSink> sink_;  // guarded by mutex_; null once stopped or ended
  std::set<int> unreadableFormats_;        // reported once each; converter thread only
  SensorFrameConverter converter_;         // converter thread only
  std::thread thread_;
};

}  // namespace tavimo
