#include "Image.h"

#include <cstring>
#include <new>

namespace tavimo {
namespace {
bool isTurned(int32_t orientation) {
  return orientation == kImageOrientationRight || orientation == kImageOrientationLeftMirrored;
}
}  // namespace

ImageRef Image::create(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow, double scale,
                       int32_t orientation) {
  if (pixels == nullptr || width == 0 || height == 0 || bytesPerRow < width * 4) return nullptr;
  std::shared_ptr<Image> image(new (std::nothrow) Image);
  if (!image) return nullptr;
  const size_t packedRow = size_t{width} * 4;
  image->pixels_.reset(new (std::nothrow) uint8_t[packedRow * height]);
  if (!image->pixels_) return nullptr;
  if (bytesPerRow == packedRow) {
    std::memcpy(image->pixels_.get(), pixels, packedRow * height);
  } else {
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

std::pair<uint32_t, uint32_t> Image::storedPositionOfShown(uint32_t i, uint32_t j) const {
  switch (orientation_) {
    case kImageOrientationRight:
      return {j, height_ - 1 - i};
    case kImageOrientationLeftMirrored:
      return {j, i};
    default:
      return {i, j};
  }
}

std::vector<uint8_t> Image::uprightPixels() const {
  const uint32_t w = displayWidth();
  const uint32_t h = displayHeight();
  std::vector<uint8_t> out(size_t{w} * h * 4);
  uint8_t* dst = out.data();
  for (uint32_t j = 0; j < h; ++j) {
    for (uint32_t i = 0; i < w; ++i, dst += 4) {
      const auto [x, y] = storedPositionOfShown(i, j);
      const uint8_t* src = pixels_.get() + (size_t{y} * width_ + x) * 4;
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  }
  return out;
}

}  // namespace tavimo
