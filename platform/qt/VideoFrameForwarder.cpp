/*
 * Passes frames from the offering thread to one converter thread through a single slot, pending_,
 * which mutex_ guards together with stopping_ and sink_. offer() fills the slot and wakes run(),
 * which empties it, converts without the lock and delivers under it. Both end() and stop() clear
 * the slot and the sink.
 */
#include "VideoFrameForwarder.h"

#include <pthread.h>

#include "platform/core/Log.h"

namespace tavimo {

VideoFrameForwarder::VideoFrameForwarder(std::shared_ptr<CameraFrameSink> sink, std::string cameraName,
                                         const FrameRequest& request)
    : cameraName_(std::move(cameraName)), sink_(std::move(sink)), converter_(request) {
  thread_ = std::thread([this] { run(); });
  pthread_setname_np(thread_.native_handle(), "camera convert");
}

VideoFrameForwarder::~VideoFrameForwarder() { stop(); }

void VideoFrameForwarder::offer(const QVideoFrame& frame) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !sink_) return;
    pending_ = frame;
  }
  changed_.notify_all();
}

void VideoFrameForwarder::end(const std::string& reason) {
  std::shared_ptr<CameraFrameSink> sink;
  {
    std::lock_guard lock(mutex_);
    // The swap leaves null behind, so a second end() finds no sink, and sourceEnded runs without
    // the lock held.
    sink.swap(sink_);
    pending_.reset();
  }
  if (sink) sink->sourceEnded(reason);
}

void VideoFrameForwarder::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    pending_.reset();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  sink_.reset();
}

void VideoFrameForwarder::run() {
  for (;;) {
    QVideoFrame frame;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || pending_.has_value(); });
      if (stopping_) return;
      frame = std::move(*pending_);
      pending_.reset();
    }
    std::shared_ptr<PixelBuffer> converted = converter_.convert(frame);
    if (!converted) {
      // insert() reports true only for a format not yet in the set, so repeated frames of one
      // format log a single line.
      if (unreadableFormats_.insert(static_cast<int>(frame.pixelFormat())).second) {
        Log("Camera \"%s\" delivers %dx%d frames in a format that cannot be read (%d); they are dropped",
            cameraName_.c_str(), frame.width(), frame.height(), static_cast<int>(frame.pixelFormat()));
      }
      continue;
    }
    // Held while handing over, so stop() cannot return in the middle of it.
    std::lock_guard lock(mutex_);
    // Conversion ran unlocked, so stop() or end() may have come meanwhile; the converted frame is
    // then dropped.
    if (stopping_ || !sink_) return;
    sink_->deliverFrame(std::move(converted));
  }
}

}  // namespace tavimo
