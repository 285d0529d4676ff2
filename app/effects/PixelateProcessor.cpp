#include "PixelateProcessor.h"

#include <mutex>
#include <vector>

#include "app/effects/EffectSupport.h"

namespace tavimo {
namespace {

// Displacement along one axis for position v of `extent`: with the grid, the first line of
// every block comes from line 0; otherwise the start of the next block, if that lies inside.
float displacement(uint32_t v, int64_t p, uint32_t extent, bool grid) {
  const int64_t m = v % p;
  if (grid && m == 0) return -static_cast<float>(v);
  const int64_t d = p - m;
  return v + d < extent ? static_cast<float>(d) : 0.0f;
}

}  // namespace

PixelateProcessor::PixelateProcessor(Size size) : ImageProcessor(size) {
  effects::storeIntegerDefault("Pixel_PixelSize", 10);
  effects::storeBoolDefault("Pixel_EnableGrid", false);
}

void PixelateProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  pixelSize = defaults.integerForKey("Pixel_PixelSize");
  const bool grid = defaults.boolForKey("Pixel_EnableGrid");
  if (pixelSize < 1) return;

  effects::OffsetTable offset(effects::pixelCount(width, height));
  if (offset) {
    // The two components are decided independently, so each is worked out once per column
    // and once per row; the table fill is then plain stores.
    std::vector<float> columns(width);
    std::vector<float> rows(height);
    for (uint32_t x = 0; x < width; ++x) columns[x] = displacement(x, pixelSize, width, grid);
    for (uint32_t y = 0; y < height; ++y) rows[y] = displacement(y, pixelSize, height, grid);
    for (uint32_t y = 0; y < height; ++y) {
      Point* row = offset.data() + size_t{y} * width;
      for (uint32_t x = 0; x < width; ++x) row[x] = Point{columns[x], rows[y]};
    }
  }
  // Without a table (an empty frame, or no memory for one) the filter only takes its copy.
  offsetFilter(pixels, width, height, bytesPerRow, offset.data());
}

std::string PixelateProcessor::processorName() const { return "Pixels"; }

void PixelateProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
