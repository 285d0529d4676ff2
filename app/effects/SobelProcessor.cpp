#include "SobelProcessor.h"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <new>

#include "app/effects/EffectSupport.h"

namespace tavimo {
namespace {

// pixelAverage[s]: the grey level of a pixel whose blue, green and red add up to s.
constexpr std::array<int32_t, 768> pixelAverage = [] {
  std::array<int32_t, 768> table{};
  for (int32_t s = 0; s < 768; ++s) table[s] = s / 3;
  return table;
}();

// The kernels as positions into the coefficient list (-2, -1, 0, +1, +2, 0), for kernel row
// i and column j at 3i + j: horizontal -1 0 +1 / -2 0 +2 / -1 0 +1, vertical
// +1 +2 +1 / 0 0 0 / -1 -2 -1.
constexpr std::array<int32_t, 6> kCoefficients{-2, -1, 0, 1, 2, 0};
constexpr std::array<uint32_t, 12> gxLookupIndex{1, 2, 3, 0, 2, 4, 1, 2, 3, 0, 0, 0};
constexpr std::array<uint32_t, 12> gyLookupIndex{3, 4, 3, 2, 2, 2, 1, 0, 1, 0, 0, 0};

// sobelMultiplier[g][k] = g x coef(k). The products are small exact integers, so they are
// formed from compile-time coefficients (which the compiler folds into additions) rather
// than fetched from a 256 x 6 table.
constexpr int32_t sobelMultiplier(int32_t g, uint32_t k) { return g * kCoefficients[k]; }

ImageProcessor::SourceCopy& sobelSourceCopy() {
  static ImageProcessor::SourceCopy copy;  // shared by every Outline, apart from the base's
  return copy;
}

inline void storeWord(uint8_t* p, uint32_t word) {
  // Little-endian: blue in byte 0 up to the top byte in byte 3, whatever the host's order.
  p[0] = static_cast<uint8_t>(word);
  p[1] = static_cast<uint8_t>(word >> 8);
  p[2] = static_cast<uint8_t>(word >> 16);
  p[3] = static_cast<uint8_t>(word >> 24);
}

void greyRow(const uint8_t* source, uint32_t width, int32_t* grey) {
  for (uint32_t x = 0; x < width; ++x, source += 4) grey[x] = pixelAverage[source[0] + source[1] + source[2]];
}

}  // namespace

SobelProcessor::SobelProcessor(Size size) : ImageProcessor(size) {
  effects::storeStringDefault("Sobel_ForegroundColor", "Black");
  effects::storeIntegerDefault("Sobel_ForegroundColorValue", 0);
  effects::storeStringDefault("Sobel_BackgroundColor", "White");
  effects::storeIntegerDefault("Sobel_BackgroundColorValue", 16777215);
  effects::storeIntegerDefault("Sobel_Threshold", 115);
}

void SobelProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  // The copy's size is a 32-bit byte count; a larger frame cannot be copied and is left alone.
  const uint64_t bytes = uint64_t{bytesPerRow} * height;
  if (pixels == nullptr || bytes > std::numeric_limits<uint32_t>::max()) return;
  const auto lease = sobelSourceCopy().copy(pixels, static_cast<uint32_t>(bytes));

  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const int32_t stored = defaults.integerForKey("Sobel_Threshold");
  const auto t = static_cast<uint32_t>(stored);
  if (t != threshold) {
    threshold = t;
    const auto square = static_cast<uint64_t>(int64_t{stored} * stored);
    compare = static_cast<uint32_t>(std::min<uint64_t>(square, std::numeric_limits<uint32_t>::max()));
  }
  const auto background = static_cast<uint32_t>(defaults.integerForKey("Sobel_BackgroundColorValue"));
  const auto foreground = static_cast<uint32_t>(defaults.integerForKey("Sobel_ForegroundColorValue"));

  const uint8_t* source = lease.data();
  // Rows are addressed as packed, so a block with rows shorter than 4 x width bytes is not a
  // frame this effect can read.
  if (height < 3 || width < 3 || source == nullptr || bytesPerRow / 4 < width) return;

  if (greyRowsWidth != width) {
    greyRows.reset(new (std::nothrow) int32_t[size_t{width} * 3]);
    greyRowsWidth = greyRows ? width : 0;
    if (!greyRows) return;
  }

  const ImageProcessor::RowOffsets rows(width, height);
  // Each source row's grey levels are worked out once and serve the three output rows that
  // read it; row r lives in slot r mod 3.
  int32_t* slot[3] = {greyRows.get(), greyRows.get() + width, greyRows.get() + size_t{width} * 2};
  greyRow(source + rows[0] * 4, width, slot[0]);
  greyRow(source + rows[1] * 4, width, slot[1]);
  for (uint32_t y = 1; y + 1 < height; ++y) {
    greyRow(source + rows[y + 1] * 4, width, slot[(y + 1) % 3]);
    const int32_t* g[3] = {slot[(y - 1) % 3], slot[y % 3], slot[(y + 1) % 3]};
    uint8_t* out = pixels + rows[y] * 4;
    for (uint32_t x = 1; x + 1 < width; ++x) {
      int32_t gx = 0;
      int32_t gy = 0;
      for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
          const int32_t level = g[i][x - 1 + j];
          gx += sobelMultiplier(level, gxLookupIndex[3 * i + j]);
          gy += sobelMultiplier(level, gyLookupIndex[3 * i + j]);
        }
      }
      const uint32_t squared = static_cast<uint32_t>(gx * gx) + static_cast<uint32_t>(gy * gy);
      storeWord(out + size_t{x} * 4, squared > compare ? foreground : background);
    }
  }
}

std::string SobelProcessor::processorName() const { return "Outline"; }

}  // namespace tavimo
