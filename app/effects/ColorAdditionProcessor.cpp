#include "ColorAdditionProcessor.h"

#include <algorithm>

#include "app/effects/ColourKernels.h"
#include "app/effects/EffectSupport.h"

namespace tavimo {
namespace {

// Any amount beyond +-255 pushes every byte to the same end, so limiting the amount first
// gives the result of an exact sum and keeps the per-pixel sum from overflowing 32 bits
// when the store holds an amount near the integer limits.
inline int32_t effectiveAmount(int32_t amount) { return std::clamp(amount, -255, 255); }

}  // namespace

ColorAdditionProcessor::ColorAdditionProcessor(Size size) : ImageProcessor(size) {
  effects::storeIntegerDefault("Color_Red", 150);
  effects::storeIntegerDefault("Color_Green", 150);
  effects::storeIntegerDefault("Color_Blue", 50);
}

void ColorAdditionProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const int32_t red = effectiveAmount(defaults.integerForKey("Color_Red"));
  const int32_t green = effectiveAmount(defaults.integerForKey("Color_Green"));
  const int32_t blue = effectiveAmount(defaults.integerForKey("Color_Blue"));
  effects::addToColours(pixels, size_t{height} * bytesPerRow, blue, green, red);
}

std::string ColorAdditionProcessor::processorName() const { return "Colors"; }

void ColorAdditionProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
