/*
 * Renders one camera frame through each effect and hands the finished pictures to a callback. An
 * accepted frame goes from offerFrame, which copies it, to the worker in run(), over the pool into
 * renderCell, and out through the delivery. busy_ closes the circle: offerFrame sets it and
 * picturesTaken clears it, so the receiver must call picturesTaken after a delivery before another
 * frame is accepted.
 */
#include "EffectGridRenderer.h"

#include <chrono>
#include <cstring>
#include <new>

#include "app/effects/EffectThreadPool.h"
#include "app/effects/Effects.h"
#include "platform/core/Log.h"

namespace tavimo {
namespace {

// Grows `bytes` to hold `size`; false when the memory cannot be had.
bool reserve(std::unique_ptr<uint8_t[]>& bytes, size_t& capacity, size_t size) {
  if (capacity >= size) return true;
  // Old contents are not carried over; a failed allocation also gives up the former block, and
  // capacity 0 makes the next call try again.
  bytes.reset(new (std::nothrow) uint8_t[size]);
  capacity = bytes ? size : 0;
  return static_cast<bool>(bytes);
}

}  // namespace

EffectGridRenderer::EffectGridRenderer(Size effectSize, Delivery delivery) : delivery_(std::move(delivery)) {
  for (size_t cell = 0; cell < kCellCount; ++cell) effects_[cell] = makeEffect(cell, effectSize);
  worker_ = std::thread([this] { run(); });
}

EffectGridRenderer::~EffectGridRenderer() {
  {
    std::lock_guard lock(mutex_);
    // run() tests stopping_ before pending_, so a frame accepted but not yet begun is dropped.
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

bool EffectGridRenderer::offerFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                                    int32_t orientation) {
  // Dividing avoids 32-bit overflow in width * 4: for 640 pixels, a row of 2559 bytes gives 639
  // and is refused, while 2560 passes.
  if (pixels == nullptr || width == 0 || height == 0 || bytesPerRow / 4 < width) return false;
  if (busy_.exchange(true, std::memory_order_acquire)) return false;
  const size_t size = size_t{height} * bytesPerRow;
  if (!reserve(frame_, frameCapacity_, size)) {
    Log("Could not allocate %zu bytes for the effect overview; its frame is dropped", size);
    busy_.store(false, std::memory_order_release);
    return false;
  }
  std::memcpy(frame_.get(), pixels, size);
  width_ = width;
  height_ = height;
  bytesPerRow_ = bytesPerRow;
  orientation_ = orientation;
  {
    // The mutex also hands the frame fields written above to the worker.
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  wake_.notify_one();
  return true;
}

void EffectGridRenderer::picturesTaken() { busy_.store(false, std::memory_order_release); }

void EffectGridRenderer::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || pending_; });
    if (stopping_) return;
    pending_ = false;
    lock.unlock();

    const auto start = std::chrono::steady_clock::now();
    Pictures pictures;
    // The nine spread over the effect pool; this worker takes its share, so the blocking call
    // holds up neither the capture queue nor the main thread.
    EffectThreadPool::shared().parallelFor(kCellCount, [&](size_t cell) { pictures[cell] = renderCell(cell); });
    const auto nanos = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    delivery_(std::move(pictures), nanos);

    lock.lock();
  }
}

ImageRef EffectGridRenderer::renderCell(size_t cell) {
  const size_t size = size_t{height_} * bytesPerRow_;
  CellBuffer& buffer = cellBuffers_[cell];
  // Without memory for its copy a cell keeps its last picture.
  if (!reserve(buffer.bytes, buffer.capacity, size)) return nullptr;
  // The effect rewrites its pixels in place while other cells still read frame_, hence the copy.
  std::memcpy(buffer.bytes.get(), frame_.get(), size);
  effects_[cell]->processPixels(buffer.bytes.get(), width_, height_, bytesPerRow_);
  return Image::create(buffer.bytes.get(), width_, height_, bytesPerRow_, 1.0, orientation_);
}

}  // namespace tavimo
