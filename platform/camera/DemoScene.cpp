#include "DemoScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavimo {
namespace {

constexpr int kW = static_cast<int>(DemoScene::kUprightWidth);
constexpr int kH = static_cast<int>(DemoScene::kUprightHeight);

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A 5 x 7 pixel font: seven rows per glyph, bit 4 the leftmost column.
struct Glyph {
  char c;
  std::array<uint8_t, 7> rows;
};

constexpr std::array<Glyph, 37> kFont{{
    {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
}};

const Glyph& glyphFor(char c) {
  for (const Glyph& g : kFont) {
    if (g.c == c) return g;
  }
  return kFont[0];
}

// An upright picture being drawn, `width` x `height`; every primitive clips to it. The
// pixels are stored upright, or in the sensor's layout: upright (u, v) at sensor row
// width - 1 - u, column v.
class Canvas {
 public:
  enum class Layout { Upright, Sensor };
  Canvas(uint8_t* pixels, uint32_t bytesPerRow, Layout layout = Layout::Upright, int width = kW, int height = kH)
      : pixels_(pixels), bytesPerRow_(bytesPerRow), layout_(layout), width_(width), height_(height) {}

  uint8_t* row(int v) { return pixels_ + static_cast<size_t>(v) * bytesPerRow_; }  // of the stored layout

  void set(int u, int v, Rgb c) {
    uint8_t* p = layout_ == Layout::Upright ? row(v) + static_cast<size_t>(u) * 4
                                            : row(width_ - 1 - u) + static_cast<size_t>(v) * 4;
    const std::array<uint8_t, 4> pixel{c.b, c.g, c.r, 255};
    std::memcpy(p, pixel.data(), 4);
  }

  void fillRect(int u0, int v0, int u1, int v1, Rgb c) {  // half-open [u0, u1) x [v0, v1)
    each(std::max(u0, 0), std::min(u1, width_) - 1, std::max(v0, 0), std::min(v1, height_) - 1,
         [word = packed(c)](int, int, uint8_t* p) { std::memcpy(p, &word, 4); });
  }

  // Calls fn(u, v) over [u0, u1] x [v0, v1] in the order the pixels are stored: each pixel's
  // colour is its own, so the order changes nothing but how memory is walked.
  // fn also gets the pixel's address, found once per stored row.
  template <typename Fn>
  void each(int u0, int u1, int v0, int v1, Fn fn) {
    if (layout_ == Layout::Upright) {
      for (int v = v0; v <= v1; ++v) {
        uint8_t* p = row(v) + size_t{4} * static_cast<size_t>(u0);
        for (int u = u0; u <= u1; ++u, p += 4) fn(u, v, p);
      }
    } else {
      for (int u = u1; u >= u0; --u) {
        uint8_t* p = row(width_ - 1 - u) + size_t{4} * static_cast<size_t>(v0);
        for (int v = v0; v <= v1; ++v, p += 4) fn(u, v, p);
      }
    }
  }

  static uint32_t packed(Rgb c) {
    const std::array<uint8_t, 4> pixel{c.b, c.g, c.r, 255};
    uint32_t word = 0;
    std::memcpy(&word, pixel.data(), 4);
    return word;
  }

  void text(const char* s, int u, int v, int scale, Rgb c) {
    for (; *s != '\0'; ++s, u += 6 * scale) {
      const Glyph& g = glyphFor(*s);
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if ((g.rows[row] >> (4 - col)) & 1) {
            fillRect(u + col * scale, v + row * scale, u + (col + 1) * scale, v + (row + 1) * scale, c);
          }
        }
      }
    }
  }

  void disc(int cu, int cv, int radius, int rim, Rgb fill, Rgb rimColor) {
    const int outer = radius * radius;
    const int inner = (radius - rim) * (radius - rim);
    each(std::max(cu - radius, 0), std::min(cu + radius, width_ - 1), std::max(cv - radius, 0),
         std::min(cv + radius, height_ - 1),
         [&, rimWord = packed(rimColor), fillWord = packed(fill)](int u, int v, uint8_t* p) {
           const int d2 = (u - cu) * (u - cu) + (v - cv) * (v - cv);
           if (d2 <= outer) std::memcpy(p, d2 > inner ? &rimWord : &fillWord, 4);
         });
  }

  // A bar of half-width `half` from (u0, v0) to (u1, v1).
  void bar(double u0, double v0, double u1, double v1, double half, Rgb c) {
    const double du = u1 - u0;
    const double dv = v1 - v0;
    const double length2 = du * du + dv * dv;
    const int uMin = std::max(static_cast<int>(std::floor(std::min(u0, u1) - half)), 0);
    const int uMax = std::min(static_cast<int>(std::ceil(std::max(u0, u1) + half)), width_ - 1);
    const int vMin = std::max(static_cast<int>(std::floor(std::min(v0, v1) - half)), 0);
    const int vMax = std::min(static_cast<int>(std::ceil(std::max(v0, v1) + half)), height_ - 1);
    // A pixel within `half` of the segment is within `half` of its line: each row tests only
    // the pixels its line passes near (with a pixel to spare), and the test itself is whole.
    const double reach = (half + 1.0) * std::sqrt(length2);
    for (int v = vMin; v <= vMax; ++v) {
      int from = uMin;
      int to = uMax;
      if (std::abs(dv) > 1e-9) {
        // |(u - u0) * dv - (v - v0) * du| <= reach, solved for u.
        const double centre = u0 + (v - v0) * du / dv;
        const double spread = reach / std::abs(dv);
        from = std::max(from, static_cast<int>(std::floor(centre - spread)));
        to = std::min(to, static_cast<int>(std::ceil(centre + spread)));
      }
      for (int u = from; u <= to; ++u) {
        const double t = std::clamp(((u - u0) * du + (v - v0) * dv) / length2, 0.0, 1.0);
        const double eu = u - (u0 + t * du);
        const double ev = v - (v0 + t * dv);
        if (eu * eu + ev * ev <= half * half) set(u, v, c);
      }
    }
  }

 private:
  uint8_t* pixels_;
  uint32_t bytesPerRow_;
  Layout layout_;
  int width_;
  int height_;
};

// A saturated hue wheel in 1536 steps, softened toward white.
struct HueWheel {
  std::array<Rgb, 1536> colors{};
  HueWheel() {
    for (int h = 0; h < 1536; ++h) {
      const int f = h % 256;
      int r = 0;
      int g = 0;
      int b = 0;
      switch (h / 256) {
        case 0:
          r = 255, g = f, b = 0;
          break;
        case 1:
          r = 255 - f, g = 255, b = 0;
          break;
        case 2:
          r = 0, g = 255, b = f;
          break;
        case 3:
          r = 0, g = 255 - f, b = 255;
          break;
        case 4:
          r = f, g = 0, b = 255;
          break;
        default:
          r = 255, g = 0, b = 255 - f;
          break;
      }
      auto soften = [](int c) { return static_cast<uint8_t>(48 + c * 207 / 255); };
      colors[h] = {soften(r), soften(g), soften(b)};
    }
  }
};

const HueWheel& hueWheel() {
  static const HueWheel wheel;
  return wheel;
}

// c * shade / 255 for every shade and channel value, so shading a pixel is three look-ups.
struct ShadeTable {
  std::array<std::array<uint8_t, 256>, 256> scaled{};
  ShadeTable() {
    for (int shade = 0; shade < 256; ++shade)
      for (int c = 0; c < 256; ++c) scaled[shade][c] = static_cast<uint8_t>(c * shade / 255);
  }
};

const ShadeTable& shadeTable() {
  static const ShadeTable table;
  return table;
}

// Goes from 0 up to `span` and back down as `t` grows.
int triangle(uint64_t t, int span) {
  const auto phase = static_cast<int>(t % static_cast<uint64_t>(2 * span));
  return phase < span ? phase : 2 * span - phase;
}

// Layout of the scene, top to bottom.
constexpr int kTitleBandEnd = 76;
constexpr int kDetailTop = 340;
constexpr int kDetailEnd = 420;
constexpr int kRampTop = 426;
constexpr int kRampEnd = 448;
constexpr int kFooterTop = 452;
constexpr int kGridStep = 40;

// The background's row v is the hue wheel from hue (2v + drift) on, shaded by the row's
// brightness, with darker grid columns and rows. Only the drift moves, so every shade the
// rows use is kept once as the wheel's colours, shaded and packed, long enough that a row
// starting anywhere on the wheel reads a row of the widest scene in one piece. The rows'
// brightness depends on the scene's height.
class ShadedWheels {
 public:
  static constexpr int kLength = 1536 + static_cast<int>(DemoScene::kLandscapeWidth);

  ShadedWheels() {
    for (int shade = 0; shade < 256; ++shade) build(shade);
  }

  static int lineShade(int v, int height = kH) { return brightness(v, height) / 2; }
  static int plainShade(int v, int height = kH) {
    return v % kGridStep == 0 ? lineShade(v, height) : brightness(v, height);
  }

  // Packed B, G, R, 255 of hues h, h + 1, ... for shade `shade`, h < 1536.
  const uint8_t* from(int shade, int h) const { return wheels_[static_cast<size_t>(shade)].data() + size_t{4} * h; }

 private:
  static int brightness(int v, int height) { return 150 + 105 * v / (height - 1); }  // brighter toward the bottom

  void build(int shade) {
    std::vector<uint8_t>& wheel = wheels_[static_cast<size_t>(shade)];
    const HueWheel& hues = hueWheel();
    const std::array<uint8_t, 256>& scaled = shadeTable().scaled[static_cast<size_t>(shade)];
    wheel.resize(size_t{4} * kLength);
    for (int h = 0; h < kLength; ++h) {
      const Rgb c = hues.colors[static_cast<size_t>(h % 1536)];
      uint8_t* p = wheel.data() + size_t{4} * h;
      p[0] = scaled[c.b];
      p[1] = scaled[c.g];
      p[2] = scaled[c.r];
      p[3] = 255;
    }
  }

  std::array<std::vector<uint8_t>, 256> wheels_;
};

const ShadedWheels& shadedWheels() {
  static const ShadedWheels wheels;
  return wheels;
}

void drawBackground(Canvas& canvas, uint64_t k, int hueOffset) {
  const ShadedWheels& wheels = shadedWheels();
  const auto drift = static_cast<int>((3 * k) % 1536);
  for (int v = kTitleBandEnd; v < kFooterTop; ++v) {
    const int hue = (2 * v + drift + hueOffset) % 1536;
    uint8_t* row = canvas.row(v);
    std::memcpy(row, wheels.from(ShadedWheels::plainShade(v), hue), size_t{4} * kW);
    // A grid shows how space is bent.
    const uint8_t* line = wheels.from(ShadedWheels::lineShade(v), hue);
    for (int u = 0; u < kW; u += kGridStep) std::memcpy(row + size_t{4} * u, line + size_t{4} * u, 4);
  }
}

// Where the moving shapes go in one layout of the scene: the disc sweeps across, the square
// bobs, the clock hand turns about its centre.
struct ShapesLayout {
  int discV;
  int discSweep;
  int squareLeft;
  int squareTop;
  int squareBob;
  int clockU;
  int clockV;
};
constexpr ShapesLayout kPortraitShapes{160, 260, 236, 90, 170, 180, 262};

void drawMovingShapes(Canvas& canvas, uint64_t k, const ShapesLayout& at = kPortraitShapes) {
  canvas.disc(50 + triangle(4 * k, at.discSweep), at.discV, 42, 3, {240, 80, 40}, {90, 20, 10});
  const int squareTop = at.squareTop + triangle(3 * k, at.squareBob);
  canvas.fillRect(at.squareLeft, squareTop, at.squareLeft + 64, squareTop + 64, {40, 90, 230});
  canvas.fillRect(at.squareLeft + 8, squareTop + 8, at.squareLeft + 56, squareTop + 56, {120, 170, 255});

  // A clock hand turning once every four seconds.
  const double angle = 2.0 * std::numbers::pi * static_cast<double>(k % 120) / 120.0;
  const auto cu = static_cast<double>(at.clockU);
  const auto cv = static_cast<double>(at.clockV);
  canvas.bar(cu, cv, cu + 70.0 * std::sin(angle), cv - 70.0 * std::cos(angle), 4.0, {255, 230, 40});
  canvas.disc(at.clockU, at.clockV, 8, 2, kBlack, kWhite);
}

// The fine patterns: a creeping checkerboard at the left, fixed stripes in the middle and
// rings spreading outward at the right, then a grey ramp. The stripes and the ramp never
// change, and the rings' radii do not either; those are drawn once.
constexpr int kStripesLeft = 120;
constexpr int kRingsLeft = 240;

bool stripeOn(int u) {
  const int x = u - kStripesLeft;
  return ((x * x / 240) & 1) != 0;  // stripes from 15 pixels wide down to 1
}

struct FixedDetail {
  std::array<uint8_t, size_t{4} * (kRingsLeft - kStripesLeft)> stripes{};  // one row: every row is the same
  std::vector<int> ringRadius;                                             // per pixel of the rings' block, row by row
  std::vector<uint8_t> ramp;                                               // the whole ramp, packed rows

  FixedDetail() {
    for (int u = kStripesLeft; u < kRingsLeft; ++u) {
      const uint8_t c = stripeOn(u) ? 255 : 0;
      std::memcpy(stripes.data() + size_t{4} * (u - kStripesLeft), std::array<uint8_t, 4>{c, c, c, 255}.data(), 4);
    }
    ringRadius.reserve(size_t{kDetailEnd - kDetailTop} * (kW - kRingsLeft));
    for (int v = kDetailTop; v < kDetailEnd; ++v) {
      for (int u = kRingsLeft; u < kW; ++u) {
        const int du = u - 300;
        const int dv = v - (kDetailTop + kDetailEnd) / 2;
        ringRadius.push_back(static_cast<int>(std::sqrt(static_cast<double>(du * du + dv * dv))));
      }
    }
    ramp.resize(size_t{4} * kW * (kRampEnd - kRampTop));
    for (int v = kRampTop; v < kRampEnd; ++v) {
      for (int u = 0; u < kW; ++u) {
        const auto grey = static_cast<uint8_t>(u * 255 / (kW - 1));
        uint8_t* p = ramp.data() + size_t{4} * (size_t{static_cast<size_t>(v - kRampTop)} * kW + u);
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
      }
    }
  }
};

const FixedDetail& fixedDetail() {
  static const FixedDetail detail;
  return detail;
}

void drawFineDetail(Canvas& canvas, uint64_t k) {
  const FixedDetail& fixed = fixedDetail();
  const auto creep = static_cast<int>(k % 4);
  const auto spread = static_cast<int>(1000 - k % 1000);
  const int* radius = fixed.ringRadius.data();
  for (int v = kDetailTop; v < kDetailEnd; ++v) {
    for (int u = 0; u < kStripesLeft; ++u) {
      canvas.set(u, v, (((u + creep) / 2 + v / 2) & 1) != 0 ? kWhite : kBlack);  // 2-pixel checkerboard, creeping
    }
    std::memcpy(canvas.row(v) + size_t{4} * kStripesLeft, fixed.stripes.data(), fixed.stripes.size());
    for (int u = kRingsLeft; u < kW; ++u) {
      canvas.set(u, v, (((*radius++ + spread) / 3) & 1) != 0 ? kWhite : kBlack);  // rings that spread outward
    }
  }
  for (int v = kRampTop; v < kRampEnd; ++v) {
    std::memcpy(canvas.row(v), fixed.ramp.data() + size_t{4} * kW * static_cast<size_t>(v - kRampTop), size_t{4} * kW);
  }
}

// Where a scene's captions go: the title band at the top, the footer at the bottom.
struct CaptionLayout {
  int width, height;
  int titleBandEnd, titleTop, captionTop;
  int footerTop;
};

constexpr CaptionLayout kPortraitCaptions{kW, kH, kTitleBandEnd, 8, 54, kFooterTop};

// The title band and the corner markers never change; the footer's frame number does.
void drawFixedCaptions(Canvas& canvas, DemoScene::Variant variant, const CaptionLayout& at = kPortraitCaptions) {
  const int w = at.width;
  const int h = at.height;
  canvas.fillRect(0, 0, w, at.titleBandEnd, {40, 40, 56});
  canvas.text("TAVIMO", (w - 175) / 2, at.titleTop, 5, kWhite);
  const char* caption = variant == DemoScene::Variant::Back ? "BACK CAMERA" : "FRONT CAMERA";
  const int captionWidth = static_cast<int>(std::char_traits<char>::length(caption)) * 12 - 2;
  canvas.text(caption, (w - captionWidth) / 2, at.captionTop, 2, {255, 220, 60});

  canvas.fillRect(0, at.footerTop, w, h, kBlack);
  constexpr int m = static_cast<int>(DemoScene::kMarkerSize);
  canvas.fillRect(0, 0, m, m, {255, 0, 0});
  canvas.fillRect(w - m, 0, w, m, {0, 255, 0});
  canvas.fillRect(0, h - m, m, h, {0, 0, 255});
  canvas.fillRect(w - m, h - m, w, h, kWhite);
}

// The rows above the background and below the ramp as drawFixedCaptions leaves them, for
// each camera. The frame number's text never reaches the markers.
struct FixedBands {
  std::array<std::vector<uint8_t>, 2> picture;  // whole upright pictures; only the bands are used

  FixedBands() {
    for (auto variant : {DemoScene::Variant::Back, DemoScene::Variant::Front}) {
      std::vector<uint8_t>& p = picture[static_cast<size_t>(variant)];
      p.assign(size_t{4} * kW * kH, 0);
      Canvas canvas(p.data(), 4 * kW);
      drawFixedCaptions(canvas, variant);
    }
  }
};

const FixedBands& fixedBands() {
  static const FixedBands bands;
  return bands;
}

void drawFrameNumber(Canvas& canvas, uint64_t k, const CaptionLayout& at = kPortraitCaptions);

void copyRows(Canvas& canvas, const std::vector<uint8_t>& from, int v0, int v1) {
  for (int v = v0; v < v1; ++v)
    std::memcpy(canvas.row(v), from.data() + size_t{4} * kW * static_cast<size_t>(v), size_t{4} * kW);
}

void drawCaptions(Canvas& canvas, uint64_t k, DemoScene::Variant variant) {
  const std::vector<uint8_t>& fixed = fixedBands().picture[static_cast<size_t>(variant)];
  copyRows(canvas, fixed, 0, kTitleBandEnd);
  copyRows(canvas, fixed, kFooterTop, kH);
  drawFrameNumber(canvas, k);
}

void drawFrameNumber(Canvas& canvas, uint64_t k, const CaptionLayout& at) {
  char frame[32];
  std::snprintf(frame, sizeof frame, "FRAME %06u", static_cast<unsigned>(k % 1000000));
  canvas.text(frame, (at.width - 142) / 2, at.footerTop + 7, 2, kWhite);
}

}  // namespace

void DemoScene::renderUpright(uint64_t frameNumber, Variant variant, uint8_t* pixels, uint32_t bytesPerRow) {
  Canvas canvas(pixels, bytesPerRow);
  drawBackground(canvas, frameNumber, variant == Variant::Back ? 0 : 768);
  drawMovingShapes(canvas, frameNumber);
  drawFineDetail(canvas, frameNumber);
  drawCaptions(canvas, frameNumber, variant);
}

namespace {

// ---- The scene drawn straight in the sensor's layout ----
//
// Sensor row y is upright column u = kW - 1 - y and sensor column x is upright row v, so a
// sensor row crosses every band of the scene. What never changes (the title band, the
// footer, the markers, the stripes, the ramp) is kept in that layout once; the background,
// whose hues drift, is kept as every row it can be; each frame then copies rows and draws
// only what moves.

constexpr int kSensorW = kH;  // sensor pixels per row
constexpr int kSensorH = kW;

// The background's upright column u at drift s = (drift + hue offset + u) covers sensor
// columns [kTitleBandEnd, kFooterTop): pixel v is the row's shade at hue 2v + s. Every s the
// wheel has is kept, as one sensor row each.
class BackgroundColumns {
 public:
  static constexpr int kLength = kFooterTop - kTitleBandEnd;

  BackgroundColumns() : columns_(size_t{4} * kLength * 1536) {
    const ShadedWheels& wheels = shadedWheels();
    for (int s = 0; s < 1536; ++s) {
      uint8_t* column = columns_.data() + size_t{4} * kLength * static_cast<size_t>(s);
      for (int v = kTitleBandEnd; v < kFooterTop; ++v)
        std::memcpy(column + size_t{4} * static_cast<size_t>(v - kTitleBandEnd),
                    wheels.from(ShadedWheels::plainShade(v), (2 * v + s) % 1536), 4);
    }
  }

  // Sensor pixels kTitleBandEnd on of the column at drift s.
  const uint8_t* at(int s) const { return columns_.data() + size_t{4} * kLength * static_cast<size_t>(s); }

 private:
  std::vector<uint8_t> columns_;
};

const BackgroundColumns& backgroundColumns() {
  static const BackgroundColumns columns;
  return columns;
}

// The fixed parts of each camera's frame in the sensor's layout: the title band, the
// footer and the markers, the stripes and the ramp, each sensor row whole.
struct FixedSensorFrames {
  std::array<std::vector<uint8_t>, 2> frame;

  FixedSensorFrames() {
    const FixedDetail& detail = fixedDetail();
    for (auto variant : {DemoScene::Variant::Back, DemoScene::Variant::Front}) {
      const std::vector<uint8_t>& upright = fixedBands().picture[static_cast<size_t>(variant)];
      std::vector<uint8_t> picture = upright;
      for (int v = kDetailTop; v < kDetailEnd; ++v)
        std::memcpy(picture.data() + size_t{4} * (static_cast<size_t>(v) * kW + kStripesLeft), detail.stripes.data(),
                    detail.stripes.size());
      std::memcpy(picture.data() + size_t{4} * kW * kRampTop, detail.ramp.data(), detail.ramp.size());
      std::vector<uint8_t>& f = frame[static_cast<size_t>(variant)];
      f.resize(size_t{4} * kSensorW * kSensorH);
      sensorLayoutFromUpright(picture.data(), 4 * kW, kW, kH, f.data(), 4 * kSensorW);
    }
  }
};

const FixedSensorFrames& fixedSensorFrames() {
  static const FixedSensorFrames frames;
  return frames;
}

// Pixels [x0, x1) of a row. Sixteen bytes at a time: a compiler's own copy of a length it
// knows becomes a string move, which starts slowly for rows this short.
// The creeping checkerboard's sensor rows: pixel v is white where (phase + v / 2) is odd.
struct Checkerboards {
  std::array<std::array<uint8_t, size_t{4} * kH>, 2> phase{};
  Checkerboards() {
    for (size_t p = 0; p < 2; ++p) {
      for (int v = 0; v < kH; ++v) {
        const uint8_t c = ((static_cast<int>(p) + v / 2) & 1) != 0 ? 255 : 0;
        const std::array<uint8_t, 4> pixel{c, c, c, 255};
        std::memcpy(phase[p].data() + size_t{4} * static_cast<size_t>(v), pixel.data(), 4);
      }
    }
  }
};

const Checkerboards& checkerboards() {
  static const Checkerboards boards;
  return boards;
}

// The rings' radii column by column of their block (upright column u, rows top to bottom),
// the order a sensor row reads them in.
const std::vector<int>& sensorRingRadius() {
  static const std::vector<int> radii = [] {
    const FixedDetail& detail = fixedDetail();
    constexpr int kRows = kDetailEnd - kDetailTop;
    constexpr int kColumns = kW - kRingsLeft;
    std::vector<int> byColumn(static_cast<size_t>(kRows) * kColumns);
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c)
        byColumn[static_cast<size_t>(c) * kRows + static_cast<size_t>(r)] =
            detail.ringRadius[static_cast<size_t>(r) * kColumns + static_cast<size_t>(c)];
    }
    return byColumn;
  }();
  return radii;
}

void copyPixels(uint8_t* row, const uint8_t* from, int x0, int x1) {
  uint8_t* to = row + size_t{4} * static_cast<size_t>(x0);
  const uint8_t* at = from + size_t{4} * static_cast<size_t>(x0);
  const size_t bytes = size_t{4} * static_cast<size_t>(x1 - x0);
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= bytes; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i)));
#endif
  std::memcpy(to + i, at + i, bytes - i);
}

void renderSensor(uint64_t k, DemoScene::Variant variant, uint8_t* pixels, uint32_t bytesPerRow) {
  const BackgroundColumns& background = backgroundColumns();
  const ShadedWheels& wheels = shadedWheels();
  const uint8_t* fixed = fixedSensorFrames().frame[static_cast<size_t>(variant)].data();
  const int* rings = sensorRingRadius().data();
  const int hueOffset = variant == DemoScene::Variant::Back ? 0 : 768;
  const auto drift = static_cast<int>((3 * k) % 1536);
  const auto creep = static_cast<int>(k % 4);
  const auto spread = static_cast<int>(1000 - k % 1000);
  Canvas canvas(pixels, bytesPerRow, Canvas::Layout::Sensor);
  for (int y = 0; y < kSensorH; ++y) {
    const int u = kW - 1 - y;
    uint8_t* row = canvas.row(y);
    const uint8_t* fixedRow = fixed + size_t{4} * kSensorW * static_cast<size_t>(y);
    // Background first, then what covers it: the same order the upright picture is drawn in.
    const int s = (drift + hueOffset + u) % 1536;
    if (u % kGridStep == 0) {
      for (int v = kTitleBandEnd; v < kFooterTop; ++v) {
        std::memcpy(row + size_t{4} * static_cast<size_t>(v),
                    wheels.from(ShadedWheels::lineShade(v), (2 * v + s) % 1536), 4);
      }
    } else {
      copyPixels(row + size_t{4} * kTitleBandEnd, background.at(s), 0, BackgroundColumns::kLength);
    }
    copyPixels(row, fixedRow, 0, kTitleBandEnd);
    copyPixels(row, fixedRow, kFooterTop, kSensorW);
    copyPixels(row, fixedRow, kRampTop, kRampEnd);
    if (u >= kStripesLeft && u < kRingsLeft) {
      copyPixels(row, fixedRow, kDetailTop, kDetailEnd);
    } else if (u < kStripesLeft) {
      // The checkerboard's column is one of two, by the phase its creep gives it.
      copyPixels(row, checkerboards().phase[static_cast<size_t>(((u + creep) / 2) & 1)].data(), kDetailTop, kDetailEnd);
    } else {
      const int* radius = rings + static_cast<size_t>(kDetailEnd - kDetailTop) * static_cast<size_t>(u - kRingsLeft);
      uint8_t* p = row + size_t{4} * kDetailTop;
      for (int v = kDetailTop; v < kDetailEnd; ++v, p += 4) {
        const uint32_t c = (((*radius++ + spread) / 3) & 1) != 0 ? 0xffffffffu : 0xff000000u;  // white or black
        std::memcpy(p, &c, 4);
      }
    }
  }
  // The moving shapes lie wholly between the title band and the fine detail, and the frame
  // number within the footer: drawn over the rows as they are, they cover what they would.
  drawMovingShapes(canvas, k);
  drawFrameNumber(canvas, k);
}

// ---- The landscape scene, drawn upright: as a camera that films it upright delivers it ----
//
// The same elements as the portrait scene, laid out for the wider picture. Its rows are
// stored as they are seen, so every fixed part is a row copied whole; only the background's
// hues, the checkerboard's creep, the rings, the shapes and the frame number change.
namespace wide {

constexpr int kW = static_cast<int>(DemoScene::kLandscapeWidth);
constexpr int kH = static_cast<int>(DemoScene::kLandscapeHeight);
constexpr int kTitleBandEnd = 64;
constexpr int kDetailTop = 250;
constexpr int kDetailEnd = 302;
constexpr int kRampTop = 306;
constexpr int kRampEnd = 328;
constexpr int kFooterTop = 332;
constexpr int kStripesLeft = 160;
constexpr int kRingsLeft = 320;
constexpr int kRingsCentre = 400;
constexpr CaptionLayout kCaptions{kW, kH, kTitleBandEnd, 6, 46, kFooterTop};

// Wholly between the title band and the fine detail, so they are drawn over the rows last.
constexpr ShapesLayout kShapes{150, 380, 400, 72, 106, 240, 160};

// Each camera's picture with everything that never changes drawn: the title band, the
// footer and the markers, the stripes and the ramp.
struct FixedPictures {
  std::array<std::vector<uint8_t>, 2> picture;
  std::vector<int> ringRadius;  // per pixel of the rings' block, row by row
  // A checkerboard row of phase p at creep c is pixels c on of checkerboard[p].
  std::array<std::array<uint8_t, size_t{4} * (kStripesLeft + 3)>, 2> checkerboard{};

  FixedPictures() {
    std::vector<uint8_t> stripes(size_t{4} * (kRingsLeft - kStripesLeft));
    for (int u = kStripesLeft; u < kRingsLeft; ++u) {
      const int x = u - kStripesLeft;
      const uint8_t c = ((x * x / 320) & 1) != 0 ? 255 : 0;  // stripes from 16 pixels wide down to 1
      std::memcpy(stripes.data() + size_t{4} * static_cast<size_t>(x), std::array<uint8_t, 4>{c, c, c, 255}.data(), 4);
    }
    for (auto variant : {DemoScene::Variant::Back, DemoScene::Variant::Front}) {
      std::vector<uint8_t>& p = picture[static_cast<size_t>(variant)];
      p.assign(size_t{4} * kW * kH, 0);
      Canvas canvas(p.data(), 4 * kW, Canvas::Layout::Upright, kW, kH);
      drawFixedCaptions(canvas, variant, kCaptions);
      for (int v = kDetailTop; v < kDetailEnd; ++v)
        std::memcpy(canvas.row(v) + size_t{4} * kStripesLeft, stripes.data(), stripes.size());
      for (int v = kRampTop; v < kRampEnd; ++v) {
        for (int u = 0; u < kW; ++u) {
          const auto grey = static_cast<uint8_t>(u * 255 / (kW - 1));
          canvas.set(u, v, {grey, grey, grey});
        }
      }
    }
    for (int v = kDetailTop; v < kDetailEnd; ++v) {
      for (int u = kRingsLeft; u < kW; ++u) {
        const int du = u - kRingsCentre;
        const int dv = v - (kDetailTop + kDetailEnd) / 2;
        ringRadius.push_back(static_cast<int>(std::sqrt(static_cast<double>(du * du + dv * dv))));
      }
    }
    for (size_t phase = 0; phase < 2; ++phase) {
      for (int i = 0; i < kStripesLeft + 3; ++i) {
        const uint8_t c = ((i / 2 + static_cast<int>(phase)) & 1) != 0 ? 255 : 0;
        std::memcpy(checkerboard[phase].data() + size_t{4} * static_cast<size_t>(i),
                    std::array<uint8_t, 4>{c, c, c, 255}.data(), 4);
      }
    }
  }
};

const FixedPictures& fixedPictures() {
  static const FixedPictures pictures;
  return pictures;
}

void render(uint64_t k, DemoScene::Variant variant, uint8_t* pixels, uint32_t bytesPerRow) {
  const FixedPictures& fixed = fixedPictures();
  const ShadedWheels& wheels = shadedWheels();
  const uint8_t* picture = fixed.picture[static_cast<size_t>(variant)].data();
  const int hueOffset = variant == DemoScene::Variant::Back ? 0 : 768;
  const auto drift = static_cast<int>((3 * k) % 1536);
  const auto creep = static_cast<int>(k % 4);
  const auto spread = static_cast<int>(1000 - k % 1000);
  const int* radius = fixed.ringRadius.data();
  Canvas canvas(pixels, bytesPerRow, Canvas::Layout::Upright, kW, kH);
  for (int v = 0; v < kH; ++v) {
    uint8_t* row = canvas.row(v);
    const uint8_t* fixedRow = picture + size_t{4} * kW * static_cast<size_t>(v);
    if (v < kTitleBandEnd || v >= kFooterTop || (v >= kRampTop && v < kRampEnd)) {
      copyPixels(row, fixedRow, 0, kW);
      continue;
    }
    if (v >= kDetailTop && v < kDetailEnd) {
      // The checkerboard creeps, the stripes stay and the rings spread outward.
      const auto& board = fixed.checkerboard[static_cast<size_t>((v / 2) & 1)];
      copyPixels(row, board.data() + size_t{4} * static_cast<size_t>(creep), 0, kStripesLeft);
      copyPixels(row, fixedRow, kStripesLeft, kRingsLeft);
      uint8_t* p = row + size_t{4} * kRingsLeft;
      for (int u = kRingsLeft; u < kW; ++u, p += 4) {
        const uint32_t c = (((*radius++ + spread) / 3) & 1) != 0 ? 0xffffffffu : 0xff000000u;  // white or black
        std::memcpy(p, &c, 4);
      }
      continue;
    }
    const int hue = (2 * v + drift + hueOffset) % 1536;
    copyPixels(row, wheels.from(ShadedWheels::plainShade(v, kH), hue), 0, kW);
    const uint8_t* line = wheels.from(ShadedWheels::lineShade(v, kH), hue);
    for (int u = 0; u < kW; u += kGridStep) std::memcpy(row + size_t{4} * u, line + size_t{4} * u, 4);
  }
  drawMovingShapes(canvas, k, kShapes);
  drawFrameNumber(canvas, k, kCaptions);
}

}  // namespace wide

// A picture enlarged `Factor` times each way: each scene pixel becomes a Factor x Factor
// block, the pixels the nearest-pixel stretch gives, without a look-up per pixel.
template <uint32_t Factor>
void enlargeWhole(const uint8_t* scene, uint32_t sceneW, uint32_t sceneH, PixelBuffer& buffer) {
  const size_t rowBytes = size_t{4} * sceneW * Factor;
  for (uint32_t sy = 0; sy < sceneH; ++sy) {
    const uint8_t* in = scene + size_t{4} * sceneW * sy;
    uint8_t* out = buffer.baseAddress() + size_t{sy} * Factor * buffer.bytesPerRow();
    for (uint32_t x = 0; x < sceneW; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, in + size_t{4} * x, 4);
      for (uint32_t i = 0; i < Factor; ++i) std::memcpy(out + size_t{4} * (x * Factor + i), &pixel, 4);
    }
    for (uint32_t i = 1; i < Factor; ++i) std::memcpy(out + size_t{i} * buffer.bytesPerRow(), out, rowBytes);
  }
}

// `buffer` filled with the `sceneW` x `sceneH` picture at `scene` stretched over it, each
// pixel the nearest. Rows that map to the same scene row are copied, not sampled again.
void stretchNearest(const uint8_t* scene, uint32_t sceneW, uint32_t sceneH, PixelBuffer& buffer) {
  const uint32_t w = buffer.width();
  const uint32_t h = buffer.height();
  if (w == 2 * sceneW && h == 2 * sceneH) return enlargeWhole<2>(scene, sceneW, sceneH, buffer);
  if (w == 3 * sceneW && h == 3 * sceneH) return enlargeWhole<3>(scene, sceneW, sceneH, buffer);
  thread_local std::vector<uint32_t> columns;  // a camera's frames are drawn on one thread
  columns.resize(w);
  for (uint32_t x = 0; x < w; ++x) columns[x] = static_cast<uint32_t>(uint64_t{x} * sceneW / w);
  int64_t previous = -1;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* out = buffer.baseAddress() + size_t{y} * buffer.bytesPerRow();
    const auto from = static_cast<int64_t>(uint64_t{y} * sceneH / h);
    if (from == previous) {
      std::memcpy(out, out - buffer.bytesPerRow(), size_t{4} * w);
      continue;
    }
    const uint8_t* row = scene + size_t{4} * sceneW * static_cast<size_t>(from);
    for (uint32_t x = 0; x < w; ++x) std::memcpy(out + size_t{4} * x, row + size_t{4} * columns[x], 4);
    previous = from;
  }
}

}  // namespace

void DemoScene::render(uint64_t frameNumber, Variant variant, PixelBuffer& buffer) {
  if (buffer.baseAddress() == nullptr || buffer.width() == 0 || buffer.height() == 0) return;
  if (buffer.width() == kUprightHeight && buffer.height() == kUprightWidth) {
    renderSensor(frameNumber, variant, buffer.baseAddress(), buffer.bytesPerRow());
    return;
  }
  // Any other size shows the same scene, each pixel the nearest of the scene's own size. One
  // scene frame per thread: a camera's frames are drawn on one thread.
  thread_local std::vector<uint8_t> scene(size_t{4} * kSensorW * kSensorH);
  renderSensor(frameNumber, variant, scene.data(), 4 * kSensorW);
  stretchNearest(scene.data(), kSensorW, kSensorH, buffer);
}

void DemoScene::renderLandscape(uint64_t frameNumber, Variant variant, PixelBuffer& buffer) {
  if (buffer.baseAddress() == nullptr || buffer.width() == 0 || buffer.height() == 0) return;
  if (buffer.width() == kLandscapeWidth && buffer.height() == kLandscapeHeight) {
    wide::render(frameNumber, variant, buffer.baseAddress(), buffer.bytesPerRow());
    return;
  }
  thread_local std::vector<uint8_t> scene(size_t{4} * kLandscapeWidth * kLandscapeHeight);
  wide::render(frameNumber, variant, scene.data(), 4 * kLandscapeWidth);
  stretchNearest(scene.data(), kLandscapeWidth, kLandscapeHeight, buffer);
}

void sensorLayoutFromUpright(const uint8_t* upright, uint32_t uprightBytesPerRow, uint32_t uprightWidth,
                             uint32_t uprightHeight, uint8_t* sensor, uint32_t sensorBytesPerRow) {
  // Sensor row y is upright column (uprightWidth - 1 - y) read top to bottom. Blocks of
  // rows keep the column reads within a few cache lines.
  const auto one = [&](uint32_t x, uint32_t y) {
    std::memcpy(sensor + size_t{y} * sensorBytesPerRow + size_t{x} * 4,
                upright + size_t{x} * uprightBytesPerRow + size_t{uprightWidth - 1 - y} * 4, 4);
  };
  constexpr uint32_t kBlock = 16;
  for (uint32_t y0 = 0; y0 < uprightWidth; y0 += kBlock) {
    const uint32_t y1 = std::min(y0 + kBlock, uprightWidth);
    for (uint32_t x0 = 0; x0 < uprightHeight; x0 += kBlock) {
      const uint32_t x1 = std::min(x0 + kBlock, uprightHeight);
#if defined(__SSE2__)
      // Four sensor rows by four sensor columns at a time: four upright rows of four
      // pixels, transposed; the last upright pixel read lands in the first sensor row.
      const uint32_t y4 = y0 + (y1 - y0) / 4 * 4;
      const uint32_t x4 = x0 + (x1 - x0) / 4 * 4;
      for (uint32_t y = y0; y < y4; y += 4) {
        for (uint32_t x = x0; x < x4; x += 4) {
          const uint8_t* from = upright + size_t{x} * uprightBytesPerRow + size_t{uprightWidth - 4 - y} * 4;
          const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
          const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + uprightBytesPerRow));
          const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * size_t{uprightBytesPerRow}));
          const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * size_t{uprightBytesPerRow}));
          const __m128i a = _mm_unpacklo_epi32(r0, r1);
          const __m128i b = _mm_unpacklo_epi32(r2, r3);
          const __m128i c = _mm_unpackhi_epi32(r0, r1);
          const __m128i d = _mm_unpackhi_epi32(r2, r3);
          uint8_t* to = sensor + size_t{y} * sensorBytesPerRow + size_t{x} * 4;
          _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(c, d));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(to + sensorBytesPerRow), _mm_unpacklo_epi64(c, d));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * size_t{sensorBytesPerRow}), _mm_unpackhi_epi64(a, b));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 3 * size_t{sensorBytesPerRow}), _mm_unpacklo_epi64(a, b));
        }
        for (uint32_t x = x4; x < x1; ++x) {
          for (uint32_t k = 0; k < 4; ++k) one(x, y + k);
        }
      }
      for (uint32_t y = y4; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) one(x, y);
      }
#else
      for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) one(x, y);
      }
#endif
    }
  }
}

}  // namespace tavimo
