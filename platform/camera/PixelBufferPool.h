#pragma once

#include <cstdint>
#include <memory>

#include "platform/camera/PixelBuffer.h"

namespace tavimo {

// Frame blocks for a source that writes every byte of each frame it delivers. A block comes
// back to the pool when the last holder lets it go (the capture object keeps the frame it
// took last, for stills), so a steady camera cycles through a few blocks instead of
// allocating, zero-filling and faulting in a new one every frame. Blocks may outlive the
// pool; they are then simply freed. Safe to use from several threads.
class PixelBufferPool {
 public:
  // How many free blocks are kept: the frame being written, the one in flight to the
  // capture queue, the capture's last frame, and one to spare.
  static constexpr size_t kKept = 4;

  PixelBufferPool();
  ~PixelBufferPool();
  PixelBufferPool(const PixelBufferPool&) = delete;
  PixelBufferPool& operator=(const PixelBufferPool&) = delete;

  // A packed block of width x height whose bytes are whatever they were: a block handed
  // back earlier, or a new one. Null when the memory cannot be had. A block of another
  // size than the last one asked for empties the pool first.
  std::shared_ptr<PixelBuffer> take(uint32_t width, uint32_t height);

  // Free blocks held now.
  size_t freeCount() const;

 private:
  struct Shelf;
  std::shared_ptr<Shelf> shelf_;
};

}  // namespace tavimo
