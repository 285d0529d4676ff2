#include "PixelBuffer.h"

#include <new>

namespace tavimo {

std::shared_ptr<PixelBuffer> PixelBuffer::create(uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  if (bytesPerRow == 0) bytesPerRow = width * 4;
  if (width > (UINT32_MAX / 4) || bytesPerRow < width * 4) return nullptr;
  std::shared_ptr<PixelBuffer> buffer(new (std::nothrow) PixelBuffer);
  if (!buffer) return nullptr;
  const size_t size = size_t{height} * bytesPerRow;
  if (size > 0) {
    buffer->bytes_.reset(new (std::nothrow) uint8_t[size]());
    if (!buffer->bytes_) return nullptr;
  }
  buffer->width_ = width;
  buffer->height_ = height;
  buffer->bytesPerRow_ = bytesPerRow;
  return buffer;
}

void PixelBuffer::lockBaseAddress(uint32_t /*flags*/) const { locks_.fetch_add(1, std::memory_order_relaxed); }

void PixelBuffer::unlockBaseAddress(uint32_t /*flags*/) const { locks_.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace tavimo
