#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tavimo {

// Orientation values an image may carry; the numbers are the platform's and are stored in
// `flipValue`, so they are plain integers rather than an enum class.
inline constexpr int32_t kImageOrientationUp = 0;
inline constexpr int32_t kImageOrientationRight = 3;         // quarter turn clockwise
inline constexpr int32_t kImageOrientationUpMirrored = 4;    // mirrored left to right
inline constexpr int32_t kImageOrientationLeftMirrored = 6;  // transposed

class Image;
// Images are shared and immutable; a null reference is "no image".
using ImageRef = std::shared_ptr<const Image>;

// An immutable copy of a frame's pixels (B, G, R and an ignored fourth byte, rows packed),
// with a scale and an orientation that says how the stored pixels are shown.
class Image {
 public:
  // Copies `height` rows of 4 x `width` bytes from `pixels`; the source is only read.
  // Returns null when the geometry is empty or the copy cannot be allocated.
  static ImageRef create(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, double scale,
                         int32_t orientation);

  uint32_t width() const { return width_; }  // stored width, as the camera delivered it
  uint32_t height() const { return height_; }
  uint32_t bytesPerRow() const { return width_ * 4; }
  const uint8_t* bytes() const { return pixels_.get(); }
  double scale() const { return scale_; }
  int32_t orientation() const { return orientation_; }

  // Size of the picture as shown: turned orientations swap width and height.
  uint32_t displayWidth() const;
  uint32_t displayHeight() const;
  // Stored pixel (x, y) that is shown at column i, row j of the upright picture.
  std::pair<uint32_t, uint32_t> storedPositionOfShown(uint32_t i, uint32_t j) const;
  // The picture as shown: displayWidth x displayHeight packed pixels, fourth byte 255.
  std::vector<uint8_t> uprightPixels() const;
  // The same picture written into `out`, displayHeight rows of `outBytesPerRow` bytes (at
  // least 4 x displayWidth), in one pass: a turned picture is moved in small square tiles so
  // that reads and writes both stay within a few cache lines.
  void copyUpright(uint8_t* out, size_t outBytesPerRow) const;

 private:
  Image() = default;
  std::unique_ptr<uint8_t[]> pixels_;  // not value-initialised: every byte is copied in
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  double scale_ = 1.0;
  int32_t orientation_ = kImageOrientationUp;
};

}  // namespace tavimo
