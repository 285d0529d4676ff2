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
  const double k = fDegree;
  return preCalculations.fill(width, height, [&](Point& entry, int64_t dx, int64_t dy, double r) {
    // atan2(dx, dy), not atan2(dy, dx): the pattern's ridges run as they were designed.
    const double theta = std::atan2(static_cast<double>(dx), static_cast<double>(dy));
    // V is kept as a 32-bit float and truncated again where it is used.
    const auto stored = static_cast<float>(truncated(r * std::sin(theta + k * r)));
    const auto v = static_cast<int64_t>(stored);
    entry =
        Point{v >= 1 && v < width ? static_cast<float>(v) : 0.0f, v >= 1 && v < height ? static_cast<float>(v) : 0.0f};
  });
}

void MoireProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  std::lock_guard lock(stateMutex());
  const double k = UserDefaults::standardUserDefaults().floatForKey("Moire_Degree");
  const bool sameSize = preCalculations.fits(width, height);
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
