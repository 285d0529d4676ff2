/*
 * Builds pixel blocks through one factory, make(), which create() calls for zeroed bytes and
 * createUnfilled() for raw ones, and counts base-address locks.
 */
#include "PixelBuffer.h"

#include <new>

namespace tavimo {

std::unique_ptr<PixelBuffer> PixelBuffer::make(uint32_t width, uint32_t height, uint32_t bytesPerRow, bool zeroed) {
  if (bytesPerRow == 0) bytesPerRow = width * 4;
  // The width test also covers the product above, which wraps in 32 bits: a width of 0x40000000
  // would give a row of 0 bytes.
  if (width > (UINT32_MAX / 4) || bytesPerRow < width * 4) return nullptr;
  std::unique_ptr<PixelBuffer> buffer(new (std::nothrow) PixelBuffer);
  if (!buffer) return nullptr;
  const size_t size = size_t{height} * bytesPerRow;
  // A block without rows is valid and keeps a null base address.
  if (size > 0) {
    buffer->bytes_.reset(zeroed ? new (std::nothrow) uint8_t[size]() : new (std::nothrow) uint8_t[size]);
    if (!buffer->bytes_) return nullptr;
  }
  buffer->width_ = width;
  buffer->height_ = height;
  buffer->bytesPerRow_ = bytesPerRow;
  return buffer;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  return make(width, height, bytesPerRow, true);
}

std::unique_ptr<PixelBuffer> PixelBuffer::createUnfilled(uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  return make(width, height, bytesPerRow, false);
}

// Relaxed order suffices for a bare count; it does not order access to the pixels.
void PixelBuffer::lockBaseAddress(uint32_t /*flags*/) const { locks_.fetch_add(1, std::memory_order_relaxed); }

void PixelBuffer::unlockBaseAddress(uint32_t /*flags*/) const { locks_.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace tavimo
