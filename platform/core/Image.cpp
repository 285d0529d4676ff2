/*
 * Copies a frame into packed rows once, then produces the picture as shown by working out which
 * stored pixel belongs at each shown position. uprightPixels() sizes a buffer and leaves the work
 * to copyUpright(), which goes row by row for unturned pictures and hands turned ones to Turn. In
 * the position arithmetic i counts shown columns and j shown rows. storedPositionOfShown() and
 * copyUpright() each hold the orientation mapping, so a change to one must be made in the other.
 */
#include "Image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/core/PixelWords.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavimo {
namespace {
// True for the orientations that exchange rows and columns. The display size and the path
// copyUpright() takes both depend on it, so they stay consistent with each other.
bool isTurned(int32_t orientation) {
  return orientation == kImageOrientationRight || orientation == kImageOrientationLeftMirrored;
}
}  // namespace

ImageRef Image::create(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, double scale,
                       int32_t orientation) {
  if (pixels == nullptr || width == 0 || height == 0 || bytesPerRow < width * 4) return nullptr;
  // The private constructor rules out std::make_shared here; nothrow turns a failed allocation of
  // the object into the null check below.
  std::shared_ptr<Image> image(new (std::nothrow) Image);
  if (!image) return nullptr;
  const size_t packedRow = size_t{width} * 4;
  image->pixels_.reset(new (std::nothrow) uint8_t[packedRow * height]);
  if (!image->pixels_) return nullptr;
  if (bytesPerRow == packedRow) {
    std::memcpy(image->pixels_.get(), pixels, packedRow * height);
  } else {
    // Row padding is dropped: with width 3 and 16 bytes per row, 12 bytes of each row are copied
    // and 4 skipped. Padding after the last row is never read.
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(image->pixels_.get() + y * packedRow, pixels + size_t{y} * bytesPerRow, packedRow);
    }
  }
  image->width_ = width;
  image->height_ = height;
  image->scale_ = scale;
  image->orientation_ = orientation;
  return image;
}

uint32_t Image::displayWidth() const { return isTurned(orientation_) ? height_ : width_; }
uint32_t Image::displayHeight() const { return isTurned(orientation_) ? width_ : height_; }

// Needs i < displayWidth() and j < displayHeight(), or the unsigned subtractions wrap. For a
// stored 4 x 3 picture turned right, shown (0, 0) is stored (0, 2), the bottom left corner, and
// shown (2, 0) is stored (0, 0). An unlisted orientation is shown as stored.
std::pair<uint32_t, uint32_t> Image::storedPositionOfShown(uint32_t i, uint32_t j) const {
  switch (orientation_) {
    case kImageOrientationRight:
      return {j, height_ - 1 - i};
    case kImageOrientationLeftMirrored:
      return {j, i};
    case kImageOrientationUpMirrored:
      return {width_ - 1 - i, j};
    default:
      return {i, j};
  }
}

std::vector<uint8_t> Image::uprightPixels() const {
  std::vector<uint8_t> out(size_t{displayWidth()} * displayHeight() * 4);
  copyUpright(out.data(), size_t{displayWidth()} * 4);
  return out;
}

namespace {

using pixels::kOpaque;
using pixels::load;
using pixels::store;

// Shown pixel (i, j) of a turned picture is stored pixel (j, y(i)), with y(i) = first + step * i
// (step -1 for the quarter turn, +1 for the transpose): shown row j is stored column j.
struct Turn {
  const uint8_t* stored;
  size_t storedBytesPerRow;
  int64_t first;
  int64_t step;
  uint8_t* out;
  size_t outBytesPerRow;

  const uint8_t* storedRow(uint32_t i) const {
    // Signed arithmetic, because step may be -1; the sum is a valid row as long as i is below the
    // shown width. With 3 stored rows and a quarter turn, i = 2 gives 2 - 2 = row 0.
    return stored + static_cast<size_t>(first + step * static_cast<int64_t>(i)) * storedBytesPerRow;
  }

  void pixels(uint32_t i0, uint32_t i1, uint32_t j0, uint32_t j1) const {
    for (uint32_t i = i0; i < i1; ++i) {
      const uint8_t* src = storedRow(i);
      // Reads run along one stored row while writes go down one output column.
      for (uint32_t j = j0; j < j1; ++j)
        store(out + j * outBytesPerRow + size_t{i} * 4, load(src + size_t{j} * 4) | kOpaque);
    }
  }

#if defined(__SSE2__)
  // Four shown columns by four shown rows: four stored rows of four pixels, transposed.
  void tile4(uint32_t i, uint32_t j) const {
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
    const size_t x = size_t{j} * 4;
    // Each row is looked up through storedRow(), since the next shown column may lie above or
    // below in memory. Rows are only known to be multiples of 4 bytes long, hence the unaligned
    // loads.
    const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(storedRow(i) + x));
    const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(storedRow(i + 1) + x));
    const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(storedRow(i + 2) + x));
    const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(storedRow(i + 3) + x));
    const __m128i a = _mm_unpacklo_epi32(r0, r1);  // r0[0] r1[0] r0[1] r1[1]
    const __m128i b = _mm_unpacklo_epi32(r2, r3);
    const __m128i c = _mm_unpackhi_epi32(r0, r1);  // r0[2] r1[2] r0[3] r1[3]
    const __m128i d = _mm_unpackhi_epi32(r2, r3);
    uint8_t* o = out + j * outBytesPerRow + size_t{i} * 4;
    // The low halves of a and b join to r0[0] r1[0] r2[0] r3[0], which is stored column j and so
    // shown row j. Their high halves give column j + 1, and c and d the two after it.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_unpacklo_epi64(a, b), opaque));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + outBytesPerRow), _mm_or_si128(_mm_unpackhi_epi64(a, b), opaque));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 2 * outBytesPerRow),
                     _mm_or_si128(_mm_unpacklo_epi64(c, d), opaque));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 3 * outBytesPerRow),
                     _mm_or_si128(_mm_unpackhi_epi64(c, d), opaque));
  }
#endif

  void run(uint32_t shownWidth, uint32_t shownHeight) const {
    // Blocks of 32 x 32 pixels: 4 KiB read and 4 KiB written, well inside the first-level cache.
    constexpr uint32_t kBlock = 32;
    for (uint32_t j0 = 0; j0 < shownHeight; j0 += kBlock) {
      const uint32_t j1 = std::min(j0 + kBlock, shownHeight);
      for (uint32_t i0 = 0; i0 < shownWidth; i0 += kBlock) {
        const uint32_t i1 = std::min(i0 + kBlock, shownWidth);
#if defined(__SSE2__)
        // Whole tiles end here: a last block from 64 to 70 has i4 = 68, leaving columns 68 and 69
        // to pixels().
        const uint32_t i4 = i0 + (i1 - i0) / 4 * 4;
        const uint32_t j4 = j0 + (j1 - j0) / 4 * 4;
        for (uint32_t j = j0; j < j4; j += 4) {
          for (uint32_t i = i0; i < i4; i += 4) tile4(i, j);
        }
        // The right strip takes the full block height, corner included, so the bottom strip stops
        // at i4 and no pixel is written twice.
        pixels(i4, i1, j0, j1);
        pixels(i0, i4, j4, j1);
#else
        pixels(i0, i1, j0, j1);
#endif
      }
    }
  }
};

}  // namespace

void Image::copyUpright(uint8_t* out, size_t outBytesPerRow) const {
  const size_t storedBytesPerRow = bytesPerRow();
  if (orientation_ == kImageOrientationUpMirrored) {
    for (uint32_t y = 0; y < height_; ++y) {
      // Starts at the row's last pixel and steps back, reaching the first at x = width_ - 1.
      const uint8_t* src = pixels_.get() + y * storedBytesPerRow + size_t{width_ - 1} * 4;
      uint8_t* dst = out + y * outBytesPerRow;
      for (uint32_t x = 0; x < width_; ++x) store(dst + size_t{x} * 4, load(src - size_t{x} * 4) | kOpaque);
    }
    return;
  }
  // Unknown orientation values end up here too, matching the default case of
  // storedPositionOfShown().
  if (!isTurned(orientation_)) {
    for (uint32_t y = 0; y < height_; ++y) {
      const uint8_t* src = pixels_.get() + y * storedBytesPerRow;
      uint8_t* dst = out + y * outBytesPerRow;
      for (uint32_t x = 0; x < width_; ++x) store(dst + size_t{x} * 4, load(src + size_t{x} * 4) | kOpaque);
    }
    return;
  }
  const bool quarterTurn = orientation_ == kImageOrientationRight;
  // A quarter turn takes its first shown column from the last stored row and moves up; the
  // transpose starts at row 0 and moves down.
  const Turn turn{pixels_.get(), storedBytesPerRow, quarterTurn ? int64_t{height_} - 1 : 0, quarterTurn ? -1 : 1,
                  out,           outBytesPerRow};
  turn.run(displayWidth(), displayHeight());
}

}  // namespace tavimo
