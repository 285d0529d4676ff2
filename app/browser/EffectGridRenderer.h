#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/effects/Effects.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/Image.h"

namespace tavimo {

// The effects of the overview over one camera frame at a time, each through an effect
// object of its own, off the capture queue and off the main thread. A frame offered while
// the nine are still busy with the one before is dropped, never queued: the grid is
// always drawn from one whole frame, and a slow grid never holds up the camera.
class EffectGridRenderer {
 public:
  static constexpr size_t kCellCount = kEffectCount;
  using Pictures = std::array<ImageRef, kCellCount>;
  // Receives the nine pictures of one frame, in the strip's order, and the time they took;
  // called on the renderer's worker thread.
  using Delivery = std::function<void(Pictures pictures, uint64_t nanos)>;

  // Creates the nine effects (each stores its defaults where absent, as any effect does)
  // and the worker thread.
  EffectGridRenderer(Size effectSize, Delivery delivery);
  // Joins the worker (after at most the grid frame under way) and releases the effects.
  ~EffectGridRenderer();
  EffectGridRenderer(const EffectGridRenderer&) = delete;
  EffectGridRenderer& operator=(const EffectGridRenderer&) = delete;

  // From any thread, typically the capture queue: copies the frame for the nine and returns
  // true, or returns false at once when they are still busy or the block is not a frame.
  bool offerFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, int32_t orientation);
  // The last delivered pictures have been taken: the next frame offered is accepted. Until
  // then the grid counts as busy, so pictures never pile up on their way to the screen.
  void picturesTaken();

  const ImageProcessor& effectAt(size_t cell) const { return *effects_[cell]; }

 private:
  void run();
  ImageRef renderCell(size_t cell);

  std::array<std::unique_ptr<ImageProcessor>, kCellCount> effects_;
  Delivery delivery_;

  // Set by the offer that is accepted, cleared by picturesTaken. While it is set only the
  // worker touches the frame below.
  std::atomic<bool> busy_{false};
  std::unique_ptr<uint8_t[]> frame_;
  size_t frameCapacity_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bytesPerRow_ = 0;
  int32_t orientation_ = kImageOrientationUp;

  // Each cell's working copy, rewritten in place by its effect; the worker's alone.
  struct CellBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
  };
  std::array<CellBuffer, kCellCount> cellBuffers_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tavimo
