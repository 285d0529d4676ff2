#include "SphereProcessor.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/core/Log.h"

namespace tavimo {
namespace {

// The source position a fractional coordinate truncates to, when it is 1 ... extent - 1.
// NaN (the one pixel of a 1 x 1 frame, where R is 0) fails both tests.
bool usable(float v, uint32_t extent) { return v >= 1.0f && static_cast<double>(v) < extent; }

}  // namespace

SphereProcessor::SphereProcessor(Size size) : ImageProcessor(size) {}

bool SphereProcessor::recalculate(uint32_t width, uint32_t height) {
  preCalculations = effects::OffsetTable(effects::pixelCount(width, height));
  tableWidth = 0;
  tableHeight = 0;
  if (!preCalculations) return false;

  // The centre is a whole pixel: half the size, rounded down.
  const uint32_t centreX = width / 2;
  const uint32_t centreY = height / 2;
  const auto cx = static_cast<float>(centreX);
  const auto cy = static_cast<float>(centreY);
  const float radius = std::max(cx, cy);
  const ImageProcessor::RowOffsets rows(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const auto dy = static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(y) - cy));
    Point* entry = preCalculations.data() + rows[y];
    for (uint32_t x = 0; x < width; ++x) {
      const auto dx = static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(x) - cx));
      // The sum of squares is exact in 64 bits; 32 bits would overflow on frames past 65536
      // pixels across.
      const double d = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      const double s = d * d / radius;
      const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
      const auto sx = static_cast<float>(cx + s * std::cos(theta));
      const auto sy = static_cast<float>(cy + s * std::sin(theta));
      // Sources beyond the frame, and on its first column or row, all become (0, 0): a real
      // position for the absolute filter.
      entry[x] = usable(sx, width) && usable(sy, height) ? Point{std::trunc(sx), std::trunc(sy)} : Point{0.0f, 0.0f};
    }
  }
  tableWidth = width;
  tableHeight = height;
  Log("Done calculating sphere");
  return true;
}

void SphereProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  bool ready = preCalculations && tableWidth == width && tableHeight == height;
  if (!ready) ready = recalculate(width, height);
  // Without a table (an empty frame, or no memory for one) the filter only takes its copy.
  offsetFilterABS(pixels, width, height, bytesPerRow, ready ? preCalculations.data() : nullptr);
}

std::string SphereProcessor::processorName() const { return "Bulge"; }

}  // namespace tavimo
