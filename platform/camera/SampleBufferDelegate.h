#pragma once

#include "platform/camera/PixelBuffer.h"

namespace tavimo {

class CaptureOutput;
class CaptureConnection;

// Receives every frame of a video data output, on the output's queue.
class CaptureVideoDataOutputSampleBufferDelegate {
 public:
  virtual ~CaptureVideoDataOutputSampleBufferDelegate() = default;
  virtual void captureOutput(CaptureOutput* output, const SampleBuffer& sampleBuffer,
                             CaptureConnection* connection) = 0;
};

}  // namespace tavimo
