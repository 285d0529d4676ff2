/*
 * Keeps a video output's delegate, callback queue and settings behind one mutex, so setters and
 * getters may be called from different threads. The getters return copies, which a later set does
 * not change.
 */
#include "CaptureOutput.h"

#include "platform/core/DispatchQueue.h"

namespace tavimo {

void CaptureVideoDataOutput::setSampleBufferDelegate(CaptureVideoDataOutputSampleBufferDelegate* delegate,
                                                     std::shared_ptr<DispatchQueue> queue) {
  std::lock_guard lock(mutex_);
  // Delegate and queue are replaced under one lock; passing nulls makes startRunning skip this
  // output.
  delegate_ = delegate;
  queue_ = std::move(queue);
}

CaptureVideoDataOutputSampleBufferDelegate* CaptureVideoDataOutput::sampleBufferDelegate() const {
  std::lock_guard lock(mutex_);
  return delegate_;
}

std::shared_ptr<DispatchQueue> CaptureVideoDataOutput::sampleBufferCallbackQueue() const {
  std::lock_guard lock(mutex_);
  return queue_;
}

void CaptureVideoDataOutput::setVideoSettings(VideoSettings settings) {
  std::lock_guard lock(mutex_);
  videoSettings_ = std::move(settings);
}

VideoSettings CaptureVideoDataOutput::videoSettings() const {
  std::lock_guard lock(mutex_);
  return videoSettings_;
}

}  // namespace tavimo
