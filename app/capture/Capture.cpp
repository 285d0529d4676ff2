#include "Capture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "app/capture/CameraChoice.h"
#include "app/capture/PictureFormat.h"
#include "app/effects/ImageProcessor.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/CaptureInput.h"
#include "platform/camera/CaptureOutput.h"
#include "platform/camera/CaptureSession.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace tavimo {
namespace {

// Keeps a pixel buffer locked for the scope, as the frame path holds it across the effect.
class PixelBufferLock {
 public:
  explicit PixelBufferLock(const PixelBuffer& buffer) : buffer_(buffer) { buffer_.lockBaseAddress(0); }
  ~PixelBufferLock() { buffer_.unlockBaseAddress(0); }
  PixelBufferLock(const PixelBufferLock&) = delete;
  PixelBufferLock& operator=(const PixelBufferLock&) = delete;

 private:
  const PixelBuffer& buffer_;
};

}  // namespace

Capture::Capture() = default;

Capture::~Capture() { stop(); }

void Capture::setupCaptureSession() {
  setShouldProcess(false);
  std::lock_guard lock(setupMutex_);

  auto newSession = std::make_shared<CaptureSession>();
  newSession->setSessionPreset(CaptureSessionPresetMedium);

  const std::optional<std::string> cameraID = selectedCameraID();
  const std::shared_ptr<CaptureDevice> device = cameraID ? CaptureDevice::deviceWithUniqueID(*cameraID) : nullptr;
  const PictureFormat format = currentPictureFormat(UserDefaults::standardUserDefaults());

  // No camera, or one that has gone: the session gets no input and delivers nothing.
  const std::shared_ptr<CaptureDeviceInput> input =
      CaptureDeviceInput::deviceInputWithDevice(device, frameRequestFor(format));
  if (input) newSession->addInput(input);

  auto output = std::make_shared<CaptureVideoDataOutput>();
  newSession->addOutput(output);
  output->setSampleBufferDelegate(this, std::make_shared<DispatchQueue>("myQueue"));
  output->setVideoSettings({{kPixelBufferPixelFormatTypeKey, kPixelFormatType_32BGRA}});

  // A camera serves one session at a time, so a session still running (a setup without a
  // stop before it) lets go of its camera before the new one opens it.
  if (std::shared_ptr<CaptureSession> previous = session()) previous->stopRunning();
  // The backup holds a frame of the last session's format: a still made from it after a
  // change of format would show the old size or shape on a page of the new one.
  if (format != lastFormat_) {
    std::lock_guard backupLock(backupMutex_);
    backup_.reset();
    _bytesPerRow = _width = _height = 0;
  }
  lastFormat_ = format;
  // Set once the old session is stopped, so none of its frames takes the new orientation.
  setFlipValue(frameOrientationFor(format.shape, device ? device->position() : CaptureDevicePosition::Unspecified));
  sessionNumber_.fetch_add(1, std::memory_order_acq_rel);
  newSession->startRunning();

  // Without a camera there is no frame size to give the effects' tables.
  if (input) ImageProcessor::initGlobalsWithSize(cameraSizeForCameraInput(input.get()));
  setSession(std::move(newSession));
  setShouldProcess(true);
}

void Capture::stop() {
  std::lock_guard lock(setupMutex_);
  if (std::shared_ptr<CaptureSession> held = session()) held->stopRunning();
  setSession(nullptr);
}

Size Capture::cameraSizeForCameraInput(const CaptureDeviceInput* input) const {
  if (input == nullptr) return {};
  const std::vector<std::shared_ptr<CaptureInputPort>>& ports = input->ports();
  if (ports.empty()) return {};
  const CaptureInputPort* candidate = ports.front().get();
  for (size_t i = 1; i < ports.size(); ++i) {
    if (ports[i]->mediaType() == MediaType::Video) candidate = ports[i].get();
  }
  if (!candidate->formatDescription()) return {};
  const VideoDimensions dimensions = VideoFormatDescriptionGetDimensions(*candidate->formatDescription());
  return {static_cast<float>(dimensions.width), static_cast<float>(dimensions.height)};
}

std::shared_ptr<CaptureSession> Capture::session() const {
  std::lock_guard lock(sessionMutex_);
  return session_;
}

void Capture::setSession(std::shared_ptr<CaptureSession> session) {
  {
    std::lock_guard lock(sessionMutex_);
    session_.swap(session);
  }
  // `session` now holds the one released; if it was the last reference it stops here,
  // outside the pointer's lock.
}

void Capture::captureOutput(CaptureOutput* /*output*/, const SampleBuffer& sampleBuffer,
                            CaptureConnection* /*connection*/) {
  if (!shouldProcess()) return;
  ImageRef image = imageFromSampleBuffer(sampleBuffer);
  if (!image) return;
  if (CaptureProtocol* d = delegate()) d->imageAvailable(image);
}

ImageRef Capture::imageFromSampleBuffer(const SampleBuffer& sampleBuffer) {
  const PixelBuffer* buffer = sampleBuffer.imageBuffer();
  if (buffer == nullptr) return nullptr;
  PixelBufferLock lock(*buffer);
  const uint8_t* cameraPixels = buffer->baseAddress();
  const uint32_t bytesPerRow = buffer->bytesPerRow();
  const uint32_t width = buffer->width();
  const uint32_t height = buffer->height();
  const size_t size = size_t{height} * bytesPerRow;

  // A block whose rows are shorter than its width is not a frame; say so once, not per frame
  // (a source that sends such blocks usually sends nothing else).
  if (cameraPixels == nullptr || width == 0 || height == 0 || bytesPerRow / 4 < width || size > UINT32_MAX) {
    if (!rejectedFrameLogged_) {
      rejectedFrameLogged_ = true;
      Log("Dropping camera frames of %ux%u with %u bytes per row: not a frame this app can use", width, height,
          bytesPerRow);
    }
    return nullptr;
  }

  // The working copy first: if it cannot be had, the frame is dropped before the backup
  // changes, so the backup keeps a whole earlier frame. A packed frame goes straight into a
  // free image of the pool, which the effect then works on and which is handed on as it is:
  // the same bytes as an image copied from a working copy, one whole copy fewer per frame.
  const int32_t orientation = flipValue();
  if (!imagePool_) imagePool_.reset(new (std::nothrow) ImagePool);
  uint8_t* working =
      imagePool_ && bytesPerRow == size_t{width} * 4 ? imagePool_->reserve(width, height, orientation) : nullptr;
  const bool intoImage = working != nullptr;
  if (!intoImage) {
    if (workingSize_ < size) {
      workingPixels_.reset(new (std::nothrow) uint8_t[size]);
      workingSize_ = workingPixels_ ? size : 0;
      if (!workingPixels_) {
        Log("Could not allocate %zu bytes for a camera frame; the frame is dropped", size);
        return nullptr;
      }
    }
    working = workingPixels_.get();
  }

  {
    // The block is let go of outside the lock: the last holder hands it back to its source.
    std::shared_ptr<const PixelBuffer> previous = sampleBuffer.sharedImageBuffer();
    std::lock_guard backupLock(backupMutex_);
    if (width != _width || height != _height || bytesPerRow != _bytesPerRow) {
      Log("Creating new backup buffer");
      _bytesPerRow = bytesPerRow;
      _width = width;
      _height = height;
    }
    backup_.swap(previous);
  }

  // The delegate writes the working copy from the camera's block (the backup now, which
  // nothing rewrites); without one it is a plain copy.
  if (CaptureProtocol* d = delegate()) {
    d->cameraPixelsAvailable(cameraPixels, working, width, height, bytesPerRow);
  } else {
    std::memcpy(working, cameraPixels, size);
  }
  if (intoImage) return imagePool_->lendReserved();
  return frameImage(working, width, height, bytesPerRow, orientation);
}

ImageRef Capture::frameImage(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                             int32_t orientation) {
  if (!imagePool_) return Image::create(pixels, width, height, bytesPerRow, 1.0, orientation);
  return imagePool_->image(pixels, width, height, bytesPerRow, orientation);
}

ImageRef Capture::imageFromPixels(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) const {
  return Image::create(pixels, width, height, bytesPerRow, 1.0, flipValue());
}

ImageRef Capture::tempProcessedImage(ImageProcessor& processor) {
  std::unique_ptr<uint8_t[]> copy;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  {
    std::lock_guard lock(backupMutex_);
    const size_t size = size_t{_height} * _bytesPerRow;
    // Before the first frame the effect still gets its (empty) block.
    copy.reset(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!copy) {
      Log("Could not allocate %zu bytes for a still; no picture is made", size);
      return nullptr;
    }
    if (size > 0) std::memcpy(copy.get(), backup_->baseAddress(), size);
    width = _width;
    height = _height;
    bytesPerRow = _bytesPerRow;
  }
  processor.processPixels(copy.get(), width, height, bytesPerRow);
  return imageFromPixels(copy.get(), width, height, bytesPerRow);
}

uint32_t Capture::backupWidth() const {
  std::lock_guard lock(backupMutex_);
  return _width;
}

uint32_t Capture::backupHeight() const {
  std::lock_guard lock(backupMutex_);
  return _height;
}

uint32_t Capture::backupBytesPerRow() const {
  std::lock_guard lock(backupMutex_);
  return _bytesPerRow;
}

}  // namespace tavimo
