#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tavimo {

// A frame lent to a tap for the call only: 32-bit BGRA rows in the camera's layout, with
// the orientation its image carries.
struct TappedFrame {
  const uint8_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  int32_t orientation = 0;
};

// Where on the frame path a tap listens: the camera's frame before the current effect
// rewrites it (what the effect overview runs its nine effects on), or the frame as the
// current page shows it, after the effect (what a recorder keeps).
enum class FrameStage : uint8_t { Camera, Shown };

// The live frames offered to whoever listens, besides the screen that shows them. Taps are
// called on the capture queue, one frame at a time; a tap must return quickly and must not
// wait for the thread that removes taps.
class FrameTaps {
 public:
  using Tap = std::function<void(const TappedFrame& frame)>;
  using Token = uint64_t;

  // `tap` gets every frame at `stage` from the next one on.
  Token add(FrameStage stage, Tap tap);
  // Once this returns, no call of that tap is running or will start. Unknown tokens do nothing.
  void remove(Token token);

  // For the frame path: whether anyone listens at `stage` (no lock), and the call to every
  // tap there.
  bool listening(FrameStage stage) const { return counts_[index(stage)].load(std::memory_order_acquire) > 0; }
  void offer(FrameStage stage, const TappedFrame& frame);

 private:
  static size_t index(FrameStage stage) { return static_cast<size_t>(stage); }
  struct Entry {
    Token token;
    FrameStage stage;
    Tap tap;
  };
  // Held while taps run, so remove() waits for a call under way.
  std::mutex mutex_;
  std::vector<Entry> entries_;
  Token next_ = 1;
  std::array<std::atomic<int>, 2> counts_{};
};

}  // namespace tavimo
