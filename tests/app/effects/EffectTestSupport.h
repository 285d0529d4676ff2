#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/core/UserDefaults.h"

namespace tavimo::test {

// A frame buffer: pixel (x, y) is the four bytes at y x bytesPerRow + 4 x; any bytes past
// 4 x width in a row are padding.
struct Frame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;

  Frame() = default;
  Frame(uint32_t w, uint32_t h, uint32_t bpr = 0)
      : width(w), height(h), bytesPerRow(bpr != 0 ? bpr : w * 4), bytes(size_t{height} * bytesPerRow, 0) {}

  uint8_t* at(uint32_t x, uint32_t y) { return bytes.data() + size_t{y} * bytesPerRow + size_t{x} * 4; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return bytes.data() + size_t{y} * bytesPerRow + size_t{x} * 4; }

  void fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    for (size_t o = 0; o + 4 <= bytes.size(); o += 4) {
      bytes[o] = b;
      bytes[o + 1] = g;
      bytes[o + 2] = r;
      bytes[o + 3] = a;
    }
  }
  void set(uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = at(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
  }
  uint32_t word(uint32_t x, uint32_t y) const {
    const uint8_t* p = at(x, y);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
  }

  template <typename Effect>
  Frame& through(Effect& effect) {
    effect.processPixels(bytes.data(), width, height, bytesPerRow);
    return *this;
  }
};

// Every pixel's colour bytes hold its own index (blue lowest), so that after a displacement
// effect each pixel tells where it was fetched from. The fourth byte holds a pattern that
// no effect but Outline may change.
inline Frame indexCoded(uint32_t w, uint32_t h, uint32_t bpr = 0) {
  Frame f(w, h, bpr);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t i = y * w + x;
      uint8_t* p = f.at(x, y);
      p[0] = static_cast<uint8_t>(i);
      p[1] = static_cast<uint8_t>(i >> 8);
      p[2] = static_cast<uint8_t>(i >> 16);
      p[3] = static_cast<uint8_t>(x * 7 + y * 13 + 1);
    }
  }
  return f;
}

// The position an index-coded pixel came from.
inline std::pair<uint32_t, uint32_t> sourceOf(const Frame& f, uint32_t x, uint32_t y) {
  const uint8_t* p = f.at(x, y);
  const uint32_t i = p[0] | (p[1] << 8) | (p[2] << 16);
  return {i % f.width, i / f.width};
}

inline bool alphaUnchanged(const Frame& before, const Frame& after) {
  for (size_t o = 3; o < before.bytes.size(); o += 4) {
    if (before.bytes[o] != after.bytes[o]) return false;
  }
  return true;
}

using Position = std::pair<uint32_t, uint32_t>;

// Every test starts from an empty private preferences store.
class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::setStandardUserDefaults(UserDefaults::inMemory()); }
  static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
};

}  // namespace tavimo::test
