#include "PixelBufferPool.h"

#include <mutex>
#include <utility>
#include <vector>

namespace tavimo {

struct PixelBufferPool::Shelf {
  std::mutex mutex;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::unique_ptr<PixelBuffer>> free;
};

PixelBufferPool::PixelBufferPool() : shelf_(std::make_shared<Shelf>()) {}

PixelBufferPool::~PixelBufferPool() = default;

std::shared_ptr<PixelBuffer> PixelBufferPool::take(uint32_t width, uint32_t height) {
  std::unique_ptr<PixelBuffer> block;
  {
    std::lock_guard lock(shelf_->mutex);
    if (width != shelf_->width || height != shelf_->height) {
      shelf_->free.clear();
      shelf_->width = width;
      shelf_->height = height;
    }
    if (!shelf_->free.empty()) {
      block = std::move(shelf_->free.back());
      shelf_->free.pop_back();
    }
  }
  if (!block) block = PixelBuffer::createUnfilled(width, height);
  if (!block) return nullptr;
  // The last holder's release of the shared pointer comes before the deleter runs, and the
  // shelf's lock orders the return before the next take: the next writer never overlaps a
  // reader of the block's last frame.
  return std::shared_ptr<PixelBuffer>(block.release(), [shelf = std::weak_ptr<Shelf>(shelf_)](PixelBuffer* returned) {
    std::unique_ptr<PixelBuffer> owned(returned);
    const std::shared_ptr<Shelf> home = shelf.lock();
    if (!home) return;
    std::lock_guard lock(home->mutex);
    if (owned->width() == home->width && owned->height() == home->height && home->free.size() < kKept)
      home->free.push_back(std::move(owned));
  });
}

size_t PixelBufferPool::freeCount() const {
  std::lock_guard lock(shelf_->mutex);
  return shelf_->free.size();
}

}  // namespace tavimo
