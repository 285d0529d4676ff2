#pragma once

#include <memory>
#include <string>

#include "platform/camera/PixelBuffer.h"

namespace tavimo {

// Where a running camera sends its frames: the session that opened it. Every call may come
// from any thread.
class CameraFrameSink {
 public:
  virtual ~CameraFrameSink() = default;
  // Hands over one frame: 32-bit BGRA in the sensor's layout. The frame is only read from
  // then on, so a source may hand the same buffer again later. False when it was not taken:
  // the session has stopped, or its capture queue is still busy with an earlier frame (a
  // late frame is dropped, not queued).
  virtual bool deliverFrame(std::shared_ptr<PixelBuffer> frame) = 0;
  // Waits until every frame taken so far has been handled. Never call it from a capture
  // queue.
  virtual void waitUntilDelivered() = 0;
  // The camera ended on its own (unplugged, failed); no frame follows.
  virtual void sourceEnded(const std::string& reason) = 0;
};

// One opened camera, for one run of a session.
class CameraSource {
 public:
  virtual ~CameraSource() = default;
  // Starts sending frames, at about 30 a second, to `sink`. False, with the reason in
  // `error`, when the camera cannot start; it then never calls the sink.
  virtual bool start(std::shared_ptr<CameraFrameSink> sink, std::string* error) = 0;
  // Ends delivery. Once stop returns the sink is never called again. Safe to call twice
  // and without start.
  virtual void stop() = 0;
};

}  // namespace tavimo
