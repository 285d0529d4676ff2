#pragma once

// Small pieces shared by the effects' sources; not part of the effects' interface.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "app/effects/ImageProcessor.h"
#include "platform/core/UserDefaults.h"

namespace tavimo::effects {

// Defaults are stored, not registered: a key that holds any value, even one outside the
// settings' range, is left alone.
inline void storeIntegerDefault(std::string_view key, int32_t value) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  if (!defaults.objectForKey(key)) defaults.setInteger(value, key);
}
inline void storeBoolDefault(std::string_view key, bool value) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  if (!defaults.objectForKey(key)) defaults.setBool(value, key);
}
inline void storeFloatDefault(std::string_view key, float value) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  if (!defaults.objectForKey(key)) defaults.setFloat(value, key);
}
inline void storeStringDefault(std::string_view key, std::string_view value) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  if (!defaults.objectForKey(key)) defaults.setObject(Value(std::string(value)), key);
}

// width x height entries, or zero when the count does not fit in memory's address range.
inline size_t pixelCount(uint32_t width, uint32_t height) {
  const size_t n = size_t{width} * height;
  if (width != 0 && n / width != height) return 0;
  if (n > std::numeric_limits<size_t>::max() / sizeof(Point)) return 0;
  return n;
}

// An offset table of width x height points. The storage is left uninitialised because
// every effect writes each entry before the filter reads it, and zeroing a table of a
// full frame would cost a second pass. A table that cannot be allocated is null; the
// effects then leave the frame unchanged.
class OffsetTable {
 public:
  OffsetTable() = default;
  explicit OffsetTable(size_t count)
      : points_(count > 0 ? static_cast<Point*>(std::malloc(count * sizeof(Point))) : nullptr) {}

  explicit operator bool() const { return points_ != nullptr; }
  Point* data() { return points_.get(); }
  const Point* data() const { return points_.get(); }
  Point& operator[](size_t i) { return points_[i]; }
  const Point& operator[](size_t i) const { return points_[i]; }

 private:
  struct Free {
    void operator()(Point* p) const { std::free(p); }
  };
  std::unique_ptr<Point[], Free> points_;
};

// A table of one offset entry per pixel, worked out from each pixel's place relative to the
// frame's centre and kept until a frame of another size needs another: what Fingerprint and
// Bulge precalculate. The centre is a whole pixel, half the size rounded down.
class CentredTable {
 public:
  bool fits(uint32_t width, uint32_t height) const { return table_ && width_ == width && height_ == height; }
  const Point* data() const { return table_.data(); }

  // Calls f(entry, dx, dy, r) for every pixel: dx and dy its whole-pixel offset from the
  // centre, r = sqrt(dx^2 + dy^2) in double precision. The sum of squares is taken in 64
  // bits, where 32 would overflow on frames past 65536 pixels across. Returns false, with no
  // table, when memory for one cannot be had.
  template <typename F>
  bool fill(uint32_t width, uint32_t height, F&& f) {
    table_ = OffsetTable(pixelCount(width, height));
    width_ = height_ = 0;
    if (!table_) return false;
    const uint32_t centreX = width / 2;  // rounded down on purpose
    const uint32_t centreY = height / 2;
    const auto cx = static_cast<float>(centreX);
    const auto cy = static_cast<float>(centreY);
    const ImageProcessor::RowOffsets rows(width, height);
    for (uint32_t y = 0; y < height; ++y) {
      const auto dy = static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(y) - cy));
      Point* entry = table_.data() + rows[y];
      for (uint32_t x = 0; x < width; ++x) {
        const auto dx = static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(x) - cx));
        f(entry[x], dx, dy, std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      }
    }
    width_ = width;
    height_ = height;
    return true;
  }

 private:
  OffsetTable table_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// A pixel's four bytes as one word, blue in the low byte.
inline uint32_t loadPixel(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  } else {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
}
inline void storePixel(uint8_t* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, 4);
  } else {
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16);
    p[3] = static_cast<uint8_t>(w >> 24);
  }
}

// The colour-map effects walk the whole buffer as 4-byte pixels, row padding included; they
// never look at the width. `f(b, g, r)` rewrites a pixel's blue, green and red, each 0 ... 255.
// The byte count is taken in 64 bits so that a buffer of 4 GiB or more is walked to its end,
// and a pixel is visited only when its three colour bytes lie inside the buffer, so a
// bytesPerRow that is not a multiple of 4 cannot make the last one reach past the end.
//
// Whole pixels are read and written as words, their fourth byte written back as it was: the
// buffer is the caller's private copy, so no one sees the difference, and word-wide loops
// vectorise where byte-wide ones that skip every fourth byte do not.
template <typename PixelFunction>
inline void forEachPixelOfBuffer(uint8_t* pixels, uint32_t height, uint32_t bytesPerRow, PixelFunction&& f) {
  const size_t n = size_t{height} * bytesPerRow;
  if (pixels == nullptr || n < 1) return;
  const size_t whole = n / 4;
  for (size_t i = 0; i < whole; ++i) {
    const uint32_t w = loadPixel(pixels + i * 4);
    uint32_t b = w & 0xFF;
    uint32_t g = (w >> 8) & 0xFF;
    uint32_t r = (w >> 16) & 0xFF;
    f(b, g, r);
    storePixel(pixels + i * 4, (w & 0xFF000000u) | b | g << 8 | r << 16);
  }
  if (n % 4 == 3) {  // a last pixel whose fourth byte lies beyond the buffer
    uint8_t* p = pixels + whole * 4;
    uint32_t b = p[0];
    uint32_t g = p[1];
    uint32_t r = p[2];
    f(b, g, r);
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(g);
    p[2] = static_cast<uint8_t>(r);
  }
}

}  // namespace tavimo::effects
