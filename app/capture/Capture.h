#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/capture/CaptureProtocol.h"
#include "app/capture/PictureFormat.h"
#include "app/effects/ImageProcessor.h"
#include "platform/camera/SampleBufferDelegate.h"
#include "platform/core/Image.h"
#include "platform/core/ImagePool.h"

namespace tavimo {

class CaptureDeviceInput;
class CaptureSession;

// The capture object: receives every camera frame, keeps an unprocessed backup of it, lets
// the delegate (the current effect) rewrite a working copy and turns that into an image
// carrying the orientation of the camera in use. It also builds and stops the capture
// session that feeds it, on the selected camera (CameraChoice.h).
class Capture : public CaptureVideoDataOutputSampleBufferDelegate {
 public:
  Capture();  // every field zero: no session, no delegate, flipValue 0, shouldProcess false, no backup
  // Stops the session first: no frame reaches a capture object that is gone.
  ~Capture() override;
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  CaptureProtocol* delegate() const { return delegate_.load(std::memory_order_acquire); }
  void setDelegate(CaptureProtocol* delegate) { delegate_.store(delegate, std::memory_order_release); }

  int32_t flipValue() const { return flipValue_.load(std::memory_order_acquire); }
  void setFlipValue(int32_t value) { flipValue_.store(value, std::memory_order_release); }
  bool shouldProcess() const { return shouldProcess_.load(std::memory_order_acquire); }
  void setShouldProcess(bool value) { shouldProcess_.store(value, std::memory_order_release); }

  // Builds and starts a new session on the selected camera, in place of any earlier one,
  // with a new capture queue, in the picture format of the moment (currentPictureFormat);
  // frames are handled once it returns. A change of format drops the backup buffer. Without a camera, or with
  // one that cannot be opened, no frames arrive, and stop and later setups work as usual.
  void setupCaptureSession();
  // Stops and releases the session; returns once no further frame will be handled.
  // shouldProcess, flipValue and the backup buffer stay as they are.
  void stop();
  // The frame size of the input's video port: the last video port from the second port on,
  // else the first port whatever its type; zero without ports.
  Size cameraSizeForCameraInput(const CaptureDeviceInput* input) const;

  // Counts the sessions started; a frame handed to the delegate belongs to the session
  // whose number this was when the delegate read it on the capture queue (the old
  // session is stopped before the number moves on).
  uint64_t sessionNumber() const { return sessionNumber_.load(std::memory_order_acquire); }

  std::shared_ptr<CaptureSession> session() const;
  // Releases the session held before; a released session that nobody else holds stops.
  void setSession(std::shared_ptr<CaptureSession> session);

  // The per-frame callback, on the capture queue.
  void captureOutput(CaptureOutput* output, const SampleBuffer& sampleBuffer, CaptureConnection* connection) override;
  // The image of the frame after the delegate rewrote it; null when the frame was dropped.
  ImageRef imageFromSampleBuffer(const SampleBuffer& sampleBuffer);
  // An image of the given pixels with scale 1.0 and the current flipValue; the bytes are
  // only read.
  ImageRef imageFromPixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) const;
  // The last unprocessed frame through `processor`, run on the caller's thread; null before
  // the first frame. The backup itself is never rewritten.
  ImageRef tempProcessedImage(ImageProcessor& processor);

  // Geometry of the backup buffer (0 x 0 before the first frame).
  uint32_t backupWidth() const;
  uint32_t backupHeight() const;
  uint32_t backupBytesPerRow() const;

 private:
  // The capture object's lock: setup and stop never interleave. The frame path never takes it.
  std::mutex setupMutex_;
  mutable std::mutex sessionMutex_;  // guards the pointer only, never held while a session stops
  std::shared_ptr<CaptureSession> session_;
  std::atomic<uint64_t> sessionNumber_{0};
  PictureFormat lastFormat_;  // setup only, under setupMutex_

  std::atomic<CaptureProtocol*> delegate_{nullptr};
  std::atomic<int32_t> flipValue_{0};
  std::atomic<bool> shouldProcess_{false};

  // The backup is the camera's own block of the last frame taken: sources never write into
  // a block once delivered, so keeping it costs no copy. It and its geometry are replaced on
  // the capture queue and copied by stills on other threads; backupMutex_ is held only for
  // the swap and those copies (never across an effect), so a still never sees a
  // half-replaced or released backup.
  mutable std::mutex backupMutex_;
  std::shared_ptr<const PixelBuffer> backup_;
  uint32_t _bytesPerRow = 0;
  uint32_t _width = 0;
  uint32_t _height = 0;

  // The working copy is touched only by the frame path, which runs one frame at a time, so
  // its storage is kept from frame to frame instead of being allocated for each. Packed
  // frames mostly do without it: a free image of the pool serves as their working copy.
  std::unique_ptr<uint8_t[]> workingPixels_;
  size_t workingSize_ = 0;
  bool rejectedFrameLogged_ = false;  // frame path only
  // The frame path's images, reused once every holder has let go of one, so that a steady
  // stream of frames allocates nothing. Used only by the frame path.
  std::unique_ptr<ImagePool> imagePool_;
  ImageRef frameImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                      int32_t orientation);
};

}  // namespace tavimo
