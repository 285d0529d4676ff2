#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tavimo {

// Four-character code of 32-bit B, G, R, A pixels.
inline constexpr uint32_t kPixelFormatType_32BGRA = 0x42475241;

// A camera frame's pixel block: `height` rows of `bytesPerRow` bytes, 32-bit BGRA. The bytes
// are readable between lockBaseAddress and unlockBaseAddress.
class PixelBuffer {
 public:
  // A new zero-filled block. bytesPerRow 0 means packed rows (4 x width). Null when the
  // geometry is impossible or the memory cannot be had.
  static std::shared_ptr<PixelBuffer> create(uint32_t width, uint32_t height, uint32_t bytesPerRow = 0);
  // The same with its bytes left as the allocator gave them, for a writer of every byte
  // (PixelBufferPool); null as create() is.
  static std::unique_ptr<PixelBuffer> createUnfilled(uint32_t width, uint32_t height, uint32_t bytesPerRow = 0);

  ~PixelBuffer() = default;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // Flags are accepted for the platform's signature; 0 is the only value used.
  void lockBaseAddress(uint32_t flags = 0) const;
  void unlockBaseAddress(uint32_t flags = 0) const;
  bool isLocked() const { return locks_.load(std::memory_order_relaxed) > 0; }

  uint8_t* baseAddress() const { return bytes_.get(); }
  uint32_t bytesPerRow() const { return bytesPerRow_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  uint32_t pixelFormatType() const { return kPixelFormatType_32BGRA; }
  size_t dataSize() const { return size_t{height_} * bytesPerRow_; }

 private:
  PixelBuffer() = default;
  static std::unique_ptr<PixelBuffer> make(uint32_t width, uint32_t height, uint32_t bytesPerRow, bool zeroed);
  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bytesPerRow_ = 0;
  mutable std::atomic<int> locks_{0};
};

// One delivered frame: the pixel buffer and the time it was taken.
class SampleBuffer {
 public:
  explicit SampleBuffer(std::shared_ptr<PixelBuffer> imageBuffer, double presentationTime = 0.0)
      : imageBuffer_(std::move(imageBuffer)), presentationTime_(presentationTime) {}

  PixelBuffer* imageBuffer() const { return imageBuffer_.get(); }
  // The buffer itself, for a receiver that keeps the frame: sources never write into a
  // buffer once it is delivered.
  const std::shared_ptr<PixelBuffer>& sharedImageBuffer() const { return imageBuffer_; }
  double presentationTime() const { return presentationTime_; }

 private:
  std::shared_ptr<PixelBuffer> imageBuffer_;
  double presentationTime_;
};

}  // namespace tavimo
