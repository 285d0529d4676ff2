#include "Capture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/capture/CameraChoice.h"
#include "app/effects/ImageProcessor.h"
#include "platform/camera/CaptureDevice.h"
#include "platform/camera/CaptureInput.h"
#include "platform/camera/CaptureOutput.h"
#include "platform/camera/CaptureSession.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/Log.h"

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

// Copies `size` bytes of the camera's block into the working copy and the backup in one
// pass, so the camera's bytes are read once. The backup is only read again by a still, so
// its stores go around the cache (and need not read the old backup in first), leaving the
// cache to the working copy that the effect and the image read next.
void copyTwice(uint8_t* working, uint8_t* backup, const uint8_t* from, size_t size) {
#if defined(__x86_64__)
  size_t o = 0;
  // Streaming stores need 16-byte aligned addresses; new[] gives them, but check.
  if ((reinterpret_cast<uintptr_t>(backup) & 15) == 0) {
    for (; o + 64 <= size; o += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 32));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + o + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o + 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(working + o + 48), d);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(backup + o + 48), d);
    }
    // Streamed stores become visible in order with later ones only after a fence; the
    // backup lock's release follows it.
    _mm_sfence();
  }
  std::memcpy(working + o, from + o, size - o);
  std::memcpy(backup + o, from + o, size - o);
#else
  std::memcpy(working, from, size);
  std::memcpy(backup, from, size);
#endif
}

}  // namespace

// A few images of the frame size that take turns. An image handed out is a reference whose
// control block lives in its slot and whose deleter does nothing: when the last holder lets
// go, the slot is marked free again (the release synchronises with the frame path's next
// look at it), and the frame path writes the next frame's pixels into the image nobody holds.
// A slot whose image is still out when the pool goes away lives on until it comes back.
class Capture::ImagePool {
 public:
  ImagePool() = default;
  ImagePool(const ImagePool&) = delete;
  ImagePool& operator=(const ImagePool&) = delete;
  ~ImagePool() {
    for (Slot* slot : slots_) slot->release();
  }

  // The packed pixels of an image nobody holds, of this size and orientation, for the frame
  // path to use as its working copy; null when there is none. Nothing but the frame path
  // lends images, so the image stays free until lendReserved() hands it out.
  uint8_t* reserve(uint32_t width, uint32_t height, int32_t orientation) {
    reserved_ = freeSlot(width, height, orientation);
    return reserved_ != nullptr ? const_cast<uint8_t*>(reserved_->image->bytes()) : nullptr;
  }
  ImageRef lendReserved() { return lend(std::exchange(reserved_, nullptr)); }

  ImageRef image(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, int32_t orientation) {
    Slot* free = freeSlot(width, height, orientation);
    if (free == nullptr) {
      // A new image, kept for reuse in a free slot of another geometry or a new slot.
      ImageRef made = Image::create(pixels, width, height, bytesPerRow, 1.0, orientation);
      if (!made) return nullptr;
      for (Slot* slot : slots_) {
        if (!slot->out.load(std::memory_order_acquire)) {
          free = slot;
          break;
        }
      }
      if (free == nullptr) {
        if (slots_.size() >= kSlots) return made;  // every slot is out: this one is not kept
        free = new (std::nothrow) Slot;
        if (free == nullptr) return made;
        slots_.push_back(free);
      }
      free->image = std::move(made);
      return lend(free);
    }
    // Nobody else holds this image, so its pixels can take the new frame.
    const Image& image = *free->image;
    auto* to = const_cast<uint8_t*>(image.bytes());
    const size_t row = size_t{width} * 4;
    if (bytesPerRow == row) {
      std::memcpy(to, pixels, row * height);
    } else {
      for (uint32_t y = 0; y < height; ++y) std::memcpy(to + y * row, pixels + size_t{y} * bytesPerRow, row);
    }
    return lend(free);
  }

 private:
  // Enough for the image on screen, one on its way to the main thread and one being made.
  static constexpr size_t kSlots = 4;
  static constexpr size_t kBlockBytes = 128;

  struct Slot {
    std::atomic<int> refs{1};      // the pool's own, and one more while the image is out
    std::atomic<bool> out{false};  // set by the frame path, cleared by the last holder
    ImageRef image;
    alignas(std::max_align_t) unsigned char block[kBlockBytes];
    void release() {
      if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
  };

  template <typename T>
  struct SlotAllocator {
    using value_type = T;
    Slot* slot;
    explicit SlotAllocator(Slot* s) : slot(s) {}
    template <typename U>
    explicit SlotAllocator(const SlotAllocator<U>& other) : slot(other.slot) {}
    T* allocate(size_t n) {
      static_assert(alignof(T) <= alignof(std::max_align_t));
      if (n * sizeof(T) <= kBlockBytes) return reinterpret_cast<T*>(slot->block);
      return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    // The control block's very last step: only now may the frame path reuse the slot.
    void deallocate(T* p, size_t /*n*/) {
      if (reinterpret_cast<unsigned char*>(p) != slot->block) ::operator delete(p);
      Slot* s = slot;
      s->out.store(false, std::memory_order_release);
      s->release();
    }
    template <typename U>
    bool operator==(const SlotAllocator<U>& other) const {
      return slot == other.slot;
    }
  };

  struct KeepImage {
    void operator()(const Image* /*image*/) const {}
  };

  static ImageRef lend(Slot* slot) {
    slot->refs.fetch_add(1, std::memory_order_relaxed);
    slot->out.store(true, std::memory_order_relaxed);
    try {
      return ImageRef(slot->image.get(), KeepImage{}, SlotAllocator<Image>(slot));
    } catch (const std::bad_alloc&) {
      // Handed out for good: the slot gives the image up and takes a new one next time.
      ImageRef given = std::move(slot->image);
      slot->out.store(false, std::memory_order_relaxed);
      slot->release();
      return given;
    }
  }

  Slot* freeSlot(uint32_t width, uint32_t height, int32_t orientation) const {
    for (Slot* slot : slots_) {
      if (slot->out.load(std::memory_order_acquire) || !slot->image) continue;
      const Image& image = *slot->image;
      if (image.width() == width && image.height() == height && image.orientation() == orientation) return slot;
    }
    return nullptr;
  }

  std::vector<Slot*> slots_;
  Slot* reserved_ = nullptr;
};

Capture::Capture() = default;

Capture::~Capture() { stop(); }

void Capture::setupCaptureSession() {
  setShouldProcess(false);
  std::lock_guard lock(setupMutex_);

  auto newSession = std::make_shared<CaptureSession>();
  newSession->setSessionPreset(CaptureSessionPresetMedium);

  const std::optional<std::string> cameraID = selectedCameraID();
  const std::shared_ptr<CaptureDevice> device = cameraID ? CaptureDevice::deviceWithUniqueID(*cameraID) : nullptr;
  setFlipValue(device && device->position() == CaptureDevicePosition::Back ? kImageOrientationRight
                                                                           : kImageOrientationLeftMirrored);

  // No camera, or one that has gone: the session gets no input and delivers nothing.
  const std::shared_ptr<CaptureDeviceInput> input = CaptureDeviceInput::deviceInputWithDevice(device);
  if (input) newSession->addInput(input);

  auto output = std::make_shared<CaptureVideoDataOutput>();
  newSession->addOutput(output);
  output->setSampleBufferDelegate(this, std::make_shared<DispatchQueue>("myQueue"));
  output->setVideoSettings({{kPixelBufferPixelFormatTypeKey, kPixelFormatType_32BGRA}});

  // A camera serves one session at a time, so a session still running (a setup without a
  // stop before it) lets go of its camera before the new one opens it.
  if (std::shared_ptr<CaptureSession> previous = session()) previous->stopRunning();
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
  uint8_t* working = imagePool_ && bytesPerRow == size_t{width} * 4 ? imagePool_->reserve(width, height, orientation)
                                                                    : nullptr;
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
    std::lock_guard backupLock(backupMutex_);
    if (!backupPixels_ || width != _width || height != _height || bytesPerRow != _bytesPerRow) {
      Log("Creating new backup buffer");
      backupPixels_.reset();
      _bytesPerRow = _width = _height = 0;
      backupPixels_.reset(new (std::nothrow) uint8_t[size]);
      if (!backupPixels_) {
        Log("Could not allocate %zu bytes for the backup frame; the frame is dropped", size);
        return nullptr;
      }
      _bytesPerRow = bytesPerRow;
      _width = width;
      _height = height;
    }
    // The working copy and the backup from one read of the camera's block.
    copyTwice(working, backupPixels_.get(), cameraPixels, size);
  }

  if (CaptureProtocol* d = delegate()) d->pixelsAvailable(working, width, height, bytesPerRow);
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
    if (size > 0) std::memcpy(copy.get(), backupPixels_.get(), size);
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
