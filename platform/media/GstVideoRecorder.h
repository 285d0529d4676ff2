#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/media/VideoRecorder.h"

// GStreamer's own names for its types, declared here so that users of the recorder need not
// see GStreamer's headers.
using GstElement = struct _GstElement;  // NOLINT(bugprone-reserved-identifier)
using GstMessage = struct _GstMessage;  // NOLINT(bugprone-reserved-identifier)

namespace tavimo::media {

// The recorder on GStreamer: frames go through appsrc, a colour conversion and a scaler into
// VP8, the sound through Opus, both into WebM written by a file sink as it goes. GStreamer's
// streaming threads do the work; appendFrame() only copies the frame into a buffer.
class GstVideoRecorder final : public VideoRecorder {
 public:
  GstVideoRecorder() = default;
  ~GstVideoRecorder() override;
  GstVideoRecorder(const GstVideoRecorder&) = delete;
  GstVideoRecorder& operator=(const GstVideoRecorder&) = delete;

  bool start(const RecordingSettings& settings, std::string* error) override;
  bool appendFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                   double cameraTime) override;
  void stop() override;
  bool isRecording() const override { return recording_.load(std::memory_order_acquire); }
  bool recordsSound() const override { return sound_.load(std::memory_order_relaxed); }
  RecorderStats takeStats() override;
  void setFailureHandler(FailureHandler handler) override;

 private:
  void watchBus();
  // Why the pipeline stopped, in plain words, from its error message.
  static std::string reasonOf(GstMessage* error);
  void teardown();

  std::mutex mutex_;  // the pipeline and the frame timing; appendFrame() against stop()
  GstElement* pipeline_ = nullptr;
  GstElement* videoSource_ = nullptr;
  GstElement* soundSource_ = nullptr;
  uint32_t sourceWidth_ = 0;
  uint32_t sourceHeight_ = 0;
  std::optional<double> firstFrameTime_;
  uint64_t firstFrameRunningTime_ = 0;
  std::optional<uint64_t> lastTimestamp_;

  std::atomic<bool> recording_{false};
  std::atomic<bool> sound_{false};
  std::atomic<uint64_t> recorded_{0};
  std::atomic<uint64_t> dropped_{0};

  std::thread busThread_;
  std::atomic<bool> busRunning_{false};
  std::mutex endMutex_;  // the three below
  std::condition_variable ended_;
  bool endOfStream_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  FailureHandler failureHandler_;
};

}  // namespace tavimo::media
