#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/camera/SampleBufferDelegate.h"

namespace tavimo {

class CaptureInputPort;
class DispatchQueue;

// The link a session makes between its input's ports and one output.
class CaptureConnection {
 public:
  CaptureConnection(std::vector<std::shared_ptr<CaptureInputPort>> inputPorts, CaptureOutput* output)
      : inputPorts_(std::move(inputPorts)), output_(output) {}
  const std::vector<std::shared_ptr<CaptureInputPort>>& inputPorts() const { return inputPorts_; }
  CaptureOutput* output() const { return output_; }

 private:
  std::vector<std::shared_ptr<CaptureInputPort>> inputPorts_;
  CaptureOutput* output_;
};

// Something a session sends its data to.
class CaptureOutput {
 public:
  virtual ~CaptureOutput() = default;
};

// Key of the pixel format in video settings; the value is a four-character code.
inline constexpr const char* kPixelBufferPixelFormatTypeKey = "PixelFormatType";
using VideoSettings = std::map<std::string, uint32_t>;

// Hands every frame to a delegate on a serial queue. A frame that arrives while the queue
// is still busy with the previous one is discarded, not queued, so a slow effect lowers the
// frame rate instead of building up delay.
class CaptureVideoDataOutput : public CaptureOutput {
 public:
  CaptureVideoDataOutput() = default;

  // The delegate is not owned; the queue is held for as long as the output lives. A session
  // reads both when it starts running.
  void setSampleBufferDelegate(CaptureVideoDataOutputSampleBufferDelegate* delegate,
                               std::shared_ptr<DispatchQueue> queue);
  CaptureVideoDataOutputSampleBufferDelegate* sampleBufferDelegate() const;
  std::shared_ptr<DispatchQueue> sampleBufferCallbackQueue() const;

  // Frames are always 32-bit BGRA, the only format the cameras deliver; the settings are
  // kept for callers that read them back.
  void setVideoSettings(VideoSettings settings);
  VideoSettings videoSettings() const;

  bool alwaysDiscardsLateVideoFrames() const { return true; }

 private:
  mutable std::mutex mutex_;
  CaptureVideoDataOutputSampleBufferDelegate* delegate_ = nullptr;
  std::shared_ptr<DispatchQueue> queue_;
  VideoSettings videoSettings_;
};

}  // namespace tavimo
