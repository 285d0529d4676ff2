#pragma once

// The nine effects written out pixel by pixel from their definitions, as a second, plain
// reading to hold the tool's output against: no tables shared between frames, no offset
// table where a pixel's source can be worked out directly, the stated widths (float where a
// value is a 32-bit float, double where it is a 64-bit one, 32-bit integers) and the stated
// order of additions.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavimo::reference {

struct RawFrame {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytesPerRow = 0;
  std::vector<uint8_t> bytes;
};

// ---- Colour maps: the whole buffer in 4-byte steps, padding included, alpha never written.

template <typename F>
void walk(RawFrame& f, F&& pixel) {
  const uint32_t n = f.height * f.bytesPerRow;  // the test frames stay far below 4 GiB
  for (uint32_t o = 0; o < n; o += 4) {
    if (o + 2 >= n) break;  // blue, green and red must lie inside the buffer
    pixel(&f.bytes[o], &f.bytes[o + 1], &f.bytes[o + 2]);
  }
}

inline void xray(RawFrame& f) {
  walk(f, [](uint8_t* b, uint8_t* g, uint8_t* r) {
    *b = static_cast<uint8_t>(255 - *b);
    *g = static_cast<uint8_t>(255 - *g);
    *r = static_cast<uint8_t>(255 - *r);
  });
}

inline void blackAndWhite(RawFrame& f) {
  walk(f, [](uint8_t* b, uint8_t* g, uint8_t* r) {
    double v = 0.21 * double(*r);
    v = v + 0.71 * double(*g);
    v = v + 0.07 * double(*b);
    const int grey = int(v);
    *b = *g = *r = static_cast<uint8_t>(grey);
  });
}

inline uint8_t sepiaByte(double sum) { return sum > 255.0 ? 255 : static_cast<uint8_t>(int(sum)); }

inline void sepia(RawFrame& f) {
  walk(f, [](uint8_t* b, uint8_t* g, uint8_t* r) {
    const double R = *r, G = *g, B = *b;
    double red = 0.393 * R;
    red = red + 0.769 * G;
    red = red + 0.189 * B;
    double green = 0.349 * R;
    green = green + 0.686 * G;
    green = green + 0.168 * B;
    double blue = 0.272 * R;
    blue = blue + 0.534 * G;
    blue = blue + 0.131 * B;
    *r = sepiaByte(red);
    *g = sepiaByte(green);
    *b = sepiaByte(blue);
  });
}

inline uint8_t limitedSum(uint8_t v, int32_t amount) {
  const int64_t s = int64_t{v} + amount;
  return static_cast<uint8_t>(s > 255 ? 255 : s < 0 ? 0 : s);
}

inline void colors(RawFrame& f, int32_t red, int32_t green, int32_t blue) {
  walk(f, [&](uint8_t* b, uint8_t* g, uint8_t* r) {
    *r = limitedSum(*r, red);
    *g = limitedSum(*g, green);
    *b = limitedSum(*b, blue);
  });
}

// ---- Effects that fetch pixels: from a copy of the frame as it came. Pixel (x, y) is the
// four bytes at y x bytesPerRow + 4 x, in the frame and in the copy.

struct Fetcher {
  RawFrame& f;
  std::vector<uint8_t> copy;
  explicit Fetcher(RawFrame& frame)
      : f(frame), copy(frame.bytes.begin(), frame.bytes.begin() + size_t{frame.bytesPerRow} * frame.height) {}
  // Pixel (x, y) takes blue, green and red of the old pixel (sx, sy) if that lies inside.
  void fetch(uint32_t x, uint32_t y, int64_t sx, int64_t sy) {
    if (sx < 0 || sy < 0 || sx >= f.width || sy >= f.height) return;
    uint8_t* dst = &f.bytes[size_t{y} * f.bytesPerRow + size_t{x} * 4];
    const uint8_t* src = &copy[size_t(sy) * f.bytesPerRow + size_t(sx) * 4];
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
  }
};

inline void pixels(RawFrame& f, int32_t p, bool grid) {
  Fetcher fetcher(f);
  // Displacement along one axis: -v on a grid line, else to the next block if it starts
  // inside the frame, else none.
  auto move = [&](uint32_t v, uint32_t extent) -> int64_t {
    const uint32_t m = v % uint32_t(p);
    if (grid && m == 0) return -int64_t{v};
    const int64_t d = p - int64_t{m};
    return v + d < extent ? d : 0;
  };
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) fetcher.fetch(x, y, x + move(x, f.width), y + move(y, f.height));
  }
}

inline void fingerprint(RawFrame& f, float degree) {
  Fetcher fetcher(f);
  const double k = degree;
  const uint32_t halfWidth = f.width / 2;  // rounded down
  const uint32_t halfHeight = f.height / 2;
  const float cx = float(halfWidth);
  const float cy = float(halfHeight);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const int32_t dx = int32_t(float(x) - cx);
      const int32_t dy = int32_t(float(y) - cy);
      const int32_t squares = dx * dx + dy * dy;
      const double r = std::sqrt(double(squares));
      const double theta = std::atan2(double(dx), double(dy));
      const double wave = r * std::sin(theta + k * r);
      const float v = float(int32_t(wave));  // kept as a 32-bit float in both components
      const int32_t vx = int32_t(v);
      const int32_t vy = int32_t(v);
      const float ox = vx >= 1 && uint32_t(vx) < f.width ? float(vx) : 0.0f;
      const float oy = vy >= 1 && uint32_t(vy) < f.height ? float(vy) : 0.0f;
      fetcher.fetch(x, y, int64_t{x} + int32_t(ox), int64_t{y} + int32_t(oy));
    }
  }
}

// Frame `frameNumber` (from 1) of a process whose random() was never seeded, which is the
// sequence of seed 1.
inline void jitters(RawFrame& f, uint32_t frameNumber) {
  srandom(1);
  long hx = 0, vy = 0;
  std::vector<int32_t> horizontal(320), vertical(320);
  for (uint32_t n = 1; n <= frameNumber; ++n) {
    hx = random() % 320;
    vy = random() % 320;
    for (int i = 0; i < 320; ++i) {
      horizontal[i] = int32_t(random() % 21) - 10;
      vertical[i] = int32_t(random() % 21) - 10;
    }
  }
  struct Offset {
    int32_t dx, dy;
  };
  std::vector<Offset> offsets(size_t{f.width} * f.height);
  for (uint32_t x = 0; x < f.width; ++x) {  // column by column
    for (uint32_t y = 0; y < f.height; ++y) {
      const int32_t d = horizontal[hx];
      const int32_t e = vertical[vy];
      const int64_t tx = int64_t{x} + d;
      const int64_t ty = int64_t{y} + e;
      offsets[size_t{y} * f.width + x] = {tx >= 1 && tx < f.width ? d : 0, ty >= 1 && ty < f.height ? e : 0};
      hx = hx == 319 ? 0 : hx + 1;
      vy = vy == 319 ? 0 : vy + 1;
    }
  }
  Fetcher fetcher(f);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const Offset o = offsets[size_t{y} * f.width + x];
      fetcher.fetch(x, y, int64_t{x} + o.dx, int64_t{y} + o.dy);
    }
  }
}

inline void bulge(RawFrame& f) {
  Fetcher fetcher(f);
  const uint32_t halfWidth = f.width / 2;  // rounded down
  const uint32_t halfHeight = f.height / 2;
  const float cx = float(halfWidth);
  const float cy = float(halfHeight);
  const float R = cx > cy ? cx : cy;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      const int32_t dx = int32_t(float(x) - cx);
      const int32_t dy = int32_t(float(y) - cy);
      const int32_t squares = dx * dx + dy * dy;
      const double d = std::sqrt(double(squares));
      const double s = d * d / R;
      const double theta = std::atan2(double(dy), double(dx));
      const float px = float(cx + s * std::cos(theta));
      const float py = float(cy + s * std::sin(theta));
      // s is 0 / 0 for a 1 x 1 frame: no position, so (0, 0).
      const bool number = !std::isnan(px) && !std::isnan(py);
      const int32_t v = number ? int32_t(px) : 0;
      const int32_t w = number ? int32_t(py) : 0;
      const bool inside = v >= 1 && uint32_t(v) < f.width && w >= 1 && uint32_t(w) < f.height;
      fetcher.fetch(x, y, inside ? v : 0, inside ? w : 0);
    }
  }
}

inline void outline(RawFrame& f, int32_t threshold, uint32_t foreground, uint32_t background) {
  const std::vector<uint8_t> copy(f.bytes.begin(), f.bytes.begin() + size_t{f.bytesPerRow} * f.height);
  if (f.height < 3 || f.width < 3) return;
  const uint32_t compare = uint32_t(threshold) * uint32_t(threshold);
  const int gxKernel[3][3] = {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}};
  const int gyKernel[3][3] = {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}};
  for (uint32_t y = 1; y + 1 < f.height; ++y) {
    for (uint32_t x = 1; x + 1 < f.width; ++x) {
      int32_t gx = 0, gy = 0;
      for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
          const uint8_t* p = &copy[size_t{y - 1 + i} * f.bytesPerRow + size_t{x - 1 + j} * 4];
          const int32_t grey = (p[0] + p[1] + p[2]) / 3;
          gx += grey * gxKernel[i][j];
          gy += grey * gyKernel[i][j];
        }
      }
      const uint32_t word = uint32_t(gx * gx) + uint32_t(gy * gy) > compare ? foreground : background;
      uint8_t* dst = &f.bytes[size_t{y} * f.bytesPerRow + size_t{x} * 4];
      dst[0] = uint8_t(word & 0xFF);
      dst[1] = uint8_t((word >> 8) & 0xFF);
      dst[2] = uint8_t((word >> 16) & 0xFF);
      dst[3] = uint8_t((word >> 24) & 0xFF);
    }
  }
}

}  // namespace tavimo::reference
