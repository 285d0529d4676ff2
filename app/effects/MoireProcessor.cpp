#include "MoireProcessor.h"

#include <cmath>
#include <mutex>

#include "platform/core/Log.h"

namespace tavimo {
namespace {

// trunc(v) where the result is a real displacement; NaN (from a degree that is not a number)
// and values beyond the frame's reach mean "stay".
int64_t truncated(double v) { return std::fabs(v) < 2147483648.0 ? static_cast<int64_t>(static_cast<int32_t>(v)) : 0; }

}  // namespace

MoireProcessor::MoireProcessor(Size size) : ImageProcessor(size) {
  effects::storeFloatDefault("Moire_Degree", 1.0f);
  fDegree = 0.0;
}

bool MoireProcessor::recalculate(uint32_t width, uint32_t height) {
  Log("Calculating for Moire (fDegree: %f)", fDegree);
  preCalculations = effects::OffsetTable(effects::pixelCount(width, height));
  tableWidth = 0;
  tableHeight = 0;
  if (!preCalculations) return false;

  const double k = fDegree;
  // The centre is a whole pixel: half the size, rounded down.
  const uint32_t centreX = width / 2;
  const uint32_t centreY = height / 2;
  const auto cx = static_cast<float>(centreX);
  const auto cy = static_cast<float>(centreY);
  const ImageProcessor::RowOffsets rows(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    const auto dy = static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(y) - cy));
    Point* entry = preCalculations.data() + rows[y];
    for (uint32_t x = 0; x < width; ++x) {
      const auto dx = static_cast<int64_t>(static_cast<int32_t>(static_cast<float>(x) - cx));
      // The sum of squares is exact in 64 bits; 32 bits would overflow on frames past 65536
      // pixels across.
      const double r = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      const double theta = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
      // V is kept as a 32-bit float and truncated again where it is used.
      const auto stored = static_cast<float>(truncated(r * std::sin(theta + k * r)));
      const auto v = static_cast<int64_t>(stored);
      entry[x] = Point{v >= 1 && v < width ? static_cast<float>(v) : 0.0f,
                       v >= 1 && v < height ? static_cast<float>(v) : 0.0f};
    }
  }
  tableWidth = width;
  tableHeight = height;
  return true;
}

void MoireProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  const double k = UserDefaults::standardUserDefaults().floatForKey("Moire_Degree");
  const bool sameSize = preCalculations && tableWidth == width && tableHeight == height;
  bool ready = sameSize && k == fDegree;
  if (!ready) {
    fDegree = k;
    ready = recalculate(width, height);
  }
  // Without a table (an empty frame, or no memory for one) the filter only takes its copy.
  offsetFilter(pixels, width, height, bytesPerRow, ready ? preCalculations.data() : nullptr);
}

std::string MoireProcessor::processorName() const { return "Fingerprint"; }

}  // namespace tavimo
