#pragma once

// Small pieces shared by the effects' sources; not part of the effects' interface.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/effects/EffectDescriptor.h"
#include "app/effects/EffectThreadPool.h"
#include "app/effects/ImageProcessor.h"
#include "platform/core/UserDefaults.h"

namespace tavimo::effects {

// Stores each setting's default under its key, as the effect's first launch does. Defaults
// are stored, not registered: a key that holds any value, even one outside the setting's
// range, is left alone.
inline void storeDefaults(const EffectDescriptor& effect) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  for (const EffectSetting& setting : effect.settings) {
    if (defaults.objectForKey(setting.key)) continue;
    std::visit(
        [&](auto value) {
          if constexpr (std::is_same_v<decltype(value), std::string_view>) {
            defaults.setObject(Value(std::string(value)), setting.key);
          } else {
            defaults.setObject(Value(value), setting.key);
          }
        },
        setting.defaultValue);
  }
}

// width x height, or zero when the count does not fit in memory's address range.
inline size_t pixelCount(uint32_t width, uint32_t height) {
  const size_t n = size_t{width} * height;
  if (width != 0 && n / width != height) return 0;
  if (n > std::numeric_limits<size_t>::max() / 8) return 0;
  return n;
}

// A pixel's four bytes as one word, blue in the low byte.
inline uint32_t loadPixel(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}
inline void storePixel(uint8_t* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}

// A pixel's word where it lies in a frame, at any byte address (rows padded by stray bytes
// start anywhere): one plain load or store each, which, unlike byte-wise access, tells the
// compiler it touches nothing but pixels. Frames are little-endian words (blue in the low
// byte) on the hosts this is built for.
struct [[gnu::packed]] FrameWord {
  uint32_t value;
};
static_assert(std::endian::native == std::endian::little, "frame words are read as little-endian integers");

// Blue, green and red of `source` over the fourth byte of `destination`: what every fetch of
// the offset filters writes.
inline uint32_t colourOver(uint32_t destination, uint32_t source) {
  return (destination & 0xFF000000u) | (source & 0x00FFFFFFu);
}

// Below this many pixels a frame's pass costs less than handing pieces to other threads:
// a camera frame of 480 x 360 (or 640 x 480) is always worked on the calling thread. A frame
// that is split goes in pieces of about kPixelsPerPiece, handed out one at a time.
constexpr size_t kMinPixelsToSplit = size_t{1} << 19;
constexpr size_t kPixelsPerPiece = size_t{1} << 16;
// Tables made once (an arctangent or a square root per pixel) pay for threads much sooner.
constexpr size_t kMinPixelsToSplitTable = size_t{1} << 14;
constexpr size_t kPixelsPerTablePiece = size_t{1} << 12;
// The same for passes that run at the speed of memory (copies, block fills), which more
// threads barely speed up.
constexpr size_t kMinPixelsToSplitCopy = size_t{1} << 22;

// How many pieces a pass over `pixels` is cut into (1: the calling thread alone).
inline size_t pieceCount(size_t pixels, size_t minPixelsToSplit = kMinPixelsToSplit,
                         size_t pixelsPerPiece = kPixelsPerPiece) {
  if (pixels < minPixelsToSplit) return 1;
  return EffectThreadPool::shared().chunkCount(pixels, pixelsPerPiece);
}

// A split by cost rather than by size: a piece handed to another thread pays for its
// wake-up and hand-over when it holds at least this much work, so a pass is split when it
// holds two such pieces.
constexpr double kMinNanosecondsPerPiece = 100'000.0;

// The pixels of one such piece for a pass that costs `nanosecondsPerPixel` on one thread.
constexpr size_t pixelsPerPieceAt(double nanosecondsPerPixel) {
  return static_cast<size_t>(kMinNanosecondsPerPiece / nanosecondsPerPixel);
}

// How many threads work a pass cut into `pieces` (the calling thread among them).
inline size_t threadsFor(size_t pieces) {
  return std::max<size_t>(1, std::min(pieces, EffectThreadPool::shared().workerCount() + 1));
}

// Calls f(firstRow, endRow) over [0, rows), cut into pieces for the shared pool when the
// pixels (rows x pixelsPerRow) are many enough to pay for it.
template <typename F>
void forRowRanges(uint32_t rows, size_t pixelsPerRow, F&& f, size_t minPixelsToSplit = kMinPixelsToSplit,
                  size_t pixelsPerPiece = kPixelsPerPiece) {
  if (rows == 0) return;
  const size_t pieces =
      std::min<size_t>(pieceCount(size_t{rows} * pixelsPerRow, minPixelsToSplit, pixelsPerPiece), rows);
  if (pieces <= 1) {
    f(uint32_t{0}, rows);
    return;
  }
  EffectThreadPool::shared().parallelFor(pieces, [&](size_t k) {
    const auto begin = static_cast<uint32_t>(size_t{rows} * k / pieces);
    const auto end = static_cast<uint32_t>(size_t{rows} * (k + 1) / pieces);
    if (begin < end) f(begin, end);
  });
}

// Copies the frame's pixels into `packed`, row after row with no padding between them, so
// pixel (x, y) of the copy is word y x width + x. The padding of the frame is never read.
inline void copyPacked(uint8_t* packed, const uint8_t* frame, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  const size_t row = size_t{width} * 4;
  forRowRanges(
      height, width,
      [&](uint32_t begin, uint32_t end) {
        if (bytesPerRow == row) {
          std::memcpy(packed + begin * row, frame + begin * row, (end - begin) * row);
          return;
        }
        for (uint32_t y = begin; y < end; ++y) std::memcpy(packed + y * row, frame + size_t{y} * bytesPerRow, row);
      },
      kMinPixelsToSplitCopy);
}

// Holds the process-wide source copy for one call, with the frame's pixels copied in packed
// rows; null when the frame cannot be held (no memory, or a block whose rows are shorter than
// its width). The copy is allocated by the rule of the offset filters (with its log line),
// whatever the call then does with it.
inline const uint8_t* holdPackedCopy(ImageProcessor::SourceCopy::Lease& lease, const uint8_t* frame, uint32_t width,
                                     uint32_t height, uint32_t bytesPerRow) {
  uint8_t* copy = lease.data();
  if (copy == nullptr || frame == nullptr || bytesPerRow / 4 < width) return nullptr;
  copyPacked(copy, frame, width, height, bytesPerRow);
  return copy;
}

// The centre of a frame as Fingerprint and Bulge define it: half the size rounded down, held
// as a single-precision float, and each pixel's whole-pixel offset from it, taken through
// single precision as the definition has it (exact below 2^24 pixels across).
struct Centre {
  float cx, cy;
  // Halves rounded down on purpose.
  Centre(uint32_t width, uint32_t height)
      : cx(static_cast<float>(width / 2)),     // NOLINT(bugprone-integer-division)
        cy(static_cast<float>(height / 2)) {}  // NOLINT(bugprone-integer-division)
  int64_t dx(uint32_t x) const { return static_cast<int32_t>(static_cast<float>(x) - cx); }
  int64_t dy(uint32_t y) const { return static_cast<int32_t>(static_cast<float>(y) - cy); }
};

}  // namespace tavimo::effects
