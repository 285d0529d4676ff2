#pragma once

// The nine effects written out the straightforward way, step by step as they are defined:
// per-pixel double-precision arithmetic, offset tables of 32-bit float points handed to a
// plain offset filter, an arctangent and a sine per pixel. The effects' fast paths, and the
// tool's output, must give exactly these bytes.
//
// A frame is any type with `width`, `height`, `bytesPerRow` and a byte vector `bytes`; pixel
// (x, y) is the four bytes at y x bytesPerRow + 4 x. The colour maps walk a whole buffer by
// 4-byte steps, padding included, and take any bytes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tavimo::reference {

template <typename F>
uint8_t* pixelAt(F& f, uint32_t x, uint32_t y) {
  return f.bytes.data() + size_t{y} * f.bytesPerRow + size_t{x} * 4;
}

template <typename F>
size_t frameBytes(const F& f) {
  return size_t{f.height} * f.bytesPerRow;
}

// --- colour maps: the whole buffer by 4-byte steps, padding included -------------------------

template <typename Pixel>
void walkBuffer(uint8_t* p, size_t n, Pixel&& pixel) {
  for (size_t o = 0; o + 3 <= n; o += 4) pixel(p[o], p[o + 1], p[o + 2]);
}

inline void xrayBytes(uint8_t* p, size_t n) {
  walkBuffer(p, n, [](uint8_t& b, uint8_t& g, uint8_t& r) {
    b = static_cast<uint8_t>(255 - b);
    g = static_cast<uint8_t>(255 - g);
    r = static_cast<uint8_t>(255 - r);
  });
}

inline void blackAndWhiteBytes(uint8_t* p, size_t n) {
  walkBuffer(p, n, [](uint8_t& b, uint8_t& g, uint8_t& r) {
    const double v = (0.21 * r + 0.71 * g) + 0.07 * b;
    b = g = r = static_cast<uint8_t>(static_cast<int>(v));
  });
}

inline void sepiaBytes(uint8_t* p, size_t n) {
  walkBuffer(p, n, [](uint8_t& b, uint8_t& g, uint8_t& r) {
    const double R = r, G = g, B = b;
    const double red = (0.393 * R + 0.769 * G) + 0.189 * B;
    const double green = (0.349 * R + 0.686 * G) + 0.168 * B;
    const double blue = (0.272 * R + 0.534 * G) + 0.131 * B;
    auto limit = [](double s) { return s > 255.0 ? uint8_t{255} : static_cast<uint8_t>(static_cast<int>(s)); };
    b = limit(blue);
    g = limit(green);
    r = limit(red);
  });
}

inline void colorsBytes(uint8_t* p, size_t n, int32_t red, int32_t green, int32_t blue) {
  walkBuffer(p, n, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
    // The sum in 64 bits: amounts near the integer limits must saturate, not wrap.
    auto add = [](uint8_t v, int32_t a) {
      const int64_t s = int64_t{v} + a;
      return static_cast<uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    };
    b = add(b, blue);
    g = add(g, green);
    r = add(r, red);
  });
}

template <typename F>
void xray(F& f) {
  xrayBytes(f.bytes.data(), frameBytes(f));
}
template <typename F>
void blackAndWhite(F& f) {
  blackAndWhiteBytes(f.bytes.data(), frameBytes(f));
}
template <typename F>
void sepia(F& f) {
  sepiaBytes(f.bytes.data(), frameBytes(f));
}
template <typename F>
void colors(F& f, int32_t red, int32_t green, int32_t blue) {
  colorsBytes(f.bytes.data(), frameBytes(f), red, green, blue);
}

// --- the offset filters --------------------------------------------------------------------

// An entry of an offset table, x first, as the effects' 32-bit float points.
struct Offset {
  float x = 0.0f;
  float y = 0.0f;
};

template <typename F>
void offsetFilter(F& f, const std::vector<Offset>& table, bool absolute) {
  const F source = f;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const Offset e = table[size_t{y} * f.width + x];
      // Values beyond 32-bit integers (and NaN) point outside the frame.
      if (!(std::fabs(e.x) < 2147483648.0f) || !(std::fabs(e.y) < 2147483648.0f)) continue;
      int64_t sx = static_cast<int32_t>(e.x);
      int64_t sy = static_cast<int32_t>(e.y);
      if (!absolute) {
        sx += x;
        sy += y;
      }
      if (sx < 0 || sy < 0 || sx >= f.width || sy >= f.height) continue;
      const uint8_t* from =
          source.bytes.data() + static_cast<size_t>(sy) * source.bytesPerRow + static_cast<size_t>(sx) * 4;
      uint8_t* to = pixelAt(f, x, y);
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
    }
  }
}

// --- Pixels --------------------------------------------------------------------------------

template <typename F>
void pixels(F& f, int32_t p, bool grid) {
  if (p < 1) return;
  auto displacement = [&](uint32_t v, uint32_t extent) {
    const int64_t m = v % p;
    if (grid && m == 0) return -static_cast<float>(v);
    const int64_t d = p - m;
    return v + d < extent ? static_cast<float>(d) : 0.0f;
  };
  std::vector<Offset> table(size_t{f.width} * f.height);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      table[size_t{y} * f.width + x] = Offset{displacement(x, f.width), displacement(y, f.height)};
    }
  }
  offsetFilter(f, table, false);
}

// --- Fingerprint ---------------------------------------------------------------------------

inline int64_t truncatedWave(double v) {
  return std::fabs(v) < 2147483648.0 ? static_cast<int64_t>(static_cast<int32_t>(v)) : 0;
}

template <typename F>
void fingerprint(F& f, float degree) {
  const double k = degree;
  const auto cx = static_cast<float>(f.width / 2);
  const auto cy = static_cast<float>(f.height / 2);
  std::vector<Offset> table(size_t{f.width} * f.height);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const int64_t dx = static_cast<int32_t>(static_cast<float>(x) - cx);
      const int64_t dy = static_cast<int32_t>(static_cast<float>(y) - cy);
      const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      const double theta = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
      const auto stored = static_cast<float>(truncatedWave(r * std::sin(theta + k * r)));
      const auto v = static_cast<int64_t>(stored);
      table[size_t{y} * f.width + x] = Offset{v >= 1 && v < f.width ? static_cast<float>(v) : 0.0f,
                                              v >= 1 && v < f.height ? static_cast<float>(v) : 0.0f};
    }
  }
  offsetFilter(f, table, false);
}

// --- The Jitters ---------------------------------------------------------------------------

// One frame, drawing its 642 numbers from random() itself.
template <typename F>
void jitters(F& f) {
  const auto hx0 = static_cast<uint32_t>(random() % 320);
  const auto vy0 = static_cast<uint32_t>(random() % 320);
  int32_t horizontal[320];
  int32_t vertical[320];
  for (int i = 0; i < 320; ++i) {
    horizontal[i] = static_cast<int32_t>(random() % 21) - 10;
    vertical[i] = static_cast<int32_t>(random() % 21) - 10;
  }
  std::vector<Offset> table(size_t{f.width} * f.height);
  uint32_t hx = hx0;
  uint32_t vy = vy0;
  for (uint32_t x = 0; x < f.width; ++x) {
    for (uint32_t y = 0; y < f.height; ++y) {
      const int64_t d = horizontal[hx];
      const int64_t e = vertical[vy];
      Offset& entry = table[size_t{y} * f.width + x];
      entry.x = x + d >= 1 && x + d < f.width ? static_cast<float>(d) : 0.0f;
      entry.y = y + e >= 1 && y + e < f.height ? static_cast<float>(e) : 0.0f;
      hx = (hx + 1) % 320;
      vy = (vy + 1) % 320;
    }
  }
  offsetFilter(f, table, false);
}

// Frame `frameNumber` (from 1) of a process whose random() was never seeded, which is the
// sequence of seed 1: the draws of the frames before it are passed over.
template <typename F>
void jittersFrame(F& f, uint32_t frameNumber) {
  srandom(1);
  for (uint64_t n = 1; n < frameNumber; ++n) {
    for (int draw = 0; draw < 642; ++draw) random();
  }
  jitters(f);
}

// --- Bulge ---------------------------------------------------------------------------------

template <typename F>
void bulge(F& f) {
  const auto cx = static_cast<float>(f.width / 2);
  const auto cy = static_cast<float>(f.height / 2);
  const float radius = std::max(cx, cy);
  auto usable = [](float v, uint32_t extent) { return v >= 1.0f && static_cast<double>(v) < extent; };
  std::vector<Offset> table(size_t{f.width} * f.height);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const int64_t dx = static_cast<int32_t>(static_cast<float>(x) - cx);
      const int64_t dy = static_cast<int32_t>(static_cast<float>(y) - cy);
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      const double s = d * d / radius;
      const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      const auto sx = static_cast<float>(cx + s * std::cos(theta));
      const auto sy = static_cast<float>(cy + s * std::sin(theta));
      table[size_t{y} * f.width + x] =
          usable(sx, f.width) && usable(sy, f.height) ? Offset{std::trunc(sx), std::trunc(sy)} : Offset{0.0f, 0.0f};
    }
  }
  offsetFilter(f, table, true);
}

// --- Outline -------------------------------------------------------------------------------

template <typename F>
void outline(F& f, int32_t threshold, uint32_t background, uint32_t foreground) {
  int32_t pixelAverage[768];
  for (int32_t s = 0; s < 768; ++s) pixelAverage[s] = s / 3;
  const int32_t coef[6] = {-2, -1, 0, 1, 2, 0};
  int32_t sobelMultiplier[256][6];
  for (int32_t g = 0; g < 256; ++g)
    for (int k = 0; k < 6; ++k) sobelMultiplier[g][k] = g * coef[k];
  const uint32_t gxLookupIndex[12] = {1, 2, 3, 0, 2, 4, 1, 2, 3, 0, 0, 0};
  const uint32_t gyLookupIndex[12] = {3, 4, 3, 2, 2, 2, 1, 0, 1, 0, 0, 0};
  // A threshold past 65535 admits no edge rather than wrapping round to a small square.
  const auto square = static_cast<uint64_t>(int64_t{threshold} * threshold);
  const auto compare = static_cast<uint32_t>(std::min<uint64_t>(square, std::numeric_limits<uint32_t>::max()));
  if (f.height < 3 || f.width < 3) return;
  F source = f;
  for (uint32_t y = 1; y + 1 < f.height; ++y) {
    for (uint32_t x = 1; x + 1 < f.width; ++x) {
      int32_t gx = 0;
      int32_t gy = 0;
      for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
          const uint8_t* p = pixelAt(source, x - 1 + j, y - 1 + i);
          const int32_t g = pixelAverage[p[0] + p[1] + p[2]];
          gx += sobelMultiplier[g][gxLookupIndex[3 * i + j]];
          gy += sobelMultiplier[g][gyLookupIndex[3 * i + j]];
        }
      }
      const uint32_t word =
          static_cast<uint32_t>(gx * gx) + static_cast<uint32_t>(gy * gy) > compare ? foreground : background;
      uint8_t* out = pixelAt(f, x, y);
      out[0] = static_cast<uint8_t>(word);
      out[1] = static_cast<uint8_t>(word >> 8);
      out[2] = static_cast<uint8_t>(word >> 16);
      out[3] = static_cast<uint8_t>(word >> 24);
    }
  }
}

}  // namespace tavimo::reference
