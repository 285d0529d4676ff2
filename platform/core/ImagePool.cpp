#include "ImagePool.h"

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace tavimo {

struct ImagePool::Slot {
  std::atomic<int> refs{1};      // the pool's own, and one more while the image is out
  std::atomic<bool> out{false};  // set by the pool's thread, cleared by the last holder
  ImageRef image;
  alignas(std::max_align_t) unsigned char block[kBlockBytes];
  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

// Places a lent image's control block in its slot.
template <typename T>
struct ImagePool::SlotAllocator {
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
  // The control block's very last step: only now may the pool reuse the slot.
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

ImagePool::~ImagePool() {
  for (Slot* slot : slots_) slot->release();
}

uint8_t* ImagePool::reserve(uint32_t width, uint32_t height, int32_t orientation) {
  reserved_ = freeSlot(width, height, orientation);
  return reserved_ != nullptr ? const_cast<uint8_t*>(reserved_->image->bytes()) : nullptr;
}

ImageRef ImagePool::lendReserved() { return lend(std::exchange(reserved_, nullptr)); }

ImageRef ImagePool::image(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow,
                          int32_t orientation) {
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

ImageRef ImagePool::lend(Slot* slot) {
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

ImagePool::Slot* ImagePool::freeSlot(uint32_t width, uint32_t height, int32_t orientation) const {
  for (Slot* slot : slots_) {
    if (slot->out.load(std::memory_order_acquire) || !slot->image) continue;
    const Image& image = *slot->image;
    if (image.width() == width && image.height() == height && image.orientation() == orientation) return slot;
  }
  return nullptr;
}

}  // namespace tavimo
