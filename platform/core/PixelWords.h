#pragma once

#include <cstdint>
#include <cstring>

namespace tavimo::pixels {

// A 4-byte BGRA pixel as one word, read and written without alignment or aliasing concerns;
// kOpaque is its fourth byte at 255, as a picture handed to Qt as Format_RGB32 must carry.
inline constexpr uint32_t kOpaque = 0xff000000u;

inline uint32_t load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline void store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace tavimo::pixels
