#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Image.h"

namespace tavimo {

// A few images of the frame size that take turns, so that a steady stream of frames
// allocates nothing. An image handed out is a reference whose control block lives in its
// slot and whose deleter does nothing: when the last holder lets go, the slot is marked free
// again (the release synchronises with the pool's next look at it), and the next frame's
// pixels are written into the image nobody holds. A slot whose image is still out when the
// pool goes away lives on until it comes back.
//
// One thread uses the pool (the frame path); the images it lends may be let go on any.
class ImagePool {
 public:
  ImagePool() = default;
  ImagePool(const ImagePool&) = delete;
  ImagePool& operator=(const ImagePool&) = delete;
  ~ImagePool();

  // The packed pixels of an image nobody holds, of this size and orientation, for the caller
  // to use as its working copy; null when there is none. Nothing but the pool's thread lends
  // images, so the image stays free until lendReserved() hands it out.
  uint8_t* reserve(uint32_t width, uint32_t height, int32_t orientation);
  ImageRef lendReserved();

  // An image holding a copy of `pixels`: a free image of the pool rewritten when there is
  // one, else a new one, kept for reuse while the pool has room; null when none can be made.
  ImageRef image(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, int32_t orientation);

 private:
  // Enough for the image on screen, one on its way to the main thread and one being made.
  static constexpr size_t kSlots = 4;
  static constexpr size_t kBlockBytes = 128;

  struct Slot;
  template <typename T>
  struct SlotAllocator;
  struct KeepImage {
    void operator()(const Image* /*image*/) const {}
  };

  static ImageRef lend(Slot* slot);
  Slot* freeSlot(uint32_t width, uint32_t height, int32_t orientation) const;

  std::vector<Slot*> slots_;
  Slot* reserved_ = nullptr;
};

}  // namespace tavimo
