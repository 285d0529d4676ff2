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
  const uint32_t centreX = width / 2;  // the same centre as the table's walk
  const uint32_t centreY = height / 2;
  const auto cx = static_cast<float>(centreX);
  const auto cy = static_cast<float>(centreY);
  const float radius = std::max(cx, cy);
  const bool made = preCalculations.fill(width, height, [&](Point& entry, int64_t dx, int64_t dy, double d) {
    const double s = d * d / radius;
    const double theta = std::atan2(static_cast<double>(dy), static_cast<double>(dx));
    const auto sx = static_cast<float>(cx + s * std::cos(theta));
    const auto sy = static_cast<float>(cy + s * std::sin(theta));
    // Sources beyond the frame, and on its first column or row, all become (0, 0): a real
    // position for the absolute filter.
    entry = usable(sx, width) && usable(sy, height) ? Point{std::trunc(sx), std::trunc(sy)} : Point{0.0f, 0.0f};
  });
  if (made) Log("Done calculating sphere");
  return made;
}

void SphereProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  bool ready = preCalculations.fits(width, height);
  if (!ready) ready = recalculate(width, height);
  // Without a table (an empty frame, or no memory for one) the filter only takes its copy.
  offsetFilterABS(pixels, width, height, bytesPerRow, ready ? preCalculations.data() : nullptr);
}

std::string SphereProcessor::processorName() const { return "Bulge"; }

}  // namespace tavimo
