#include "ColorAdditionProcessor.h"

#include <algorithm>

#include "app/effects/EffectSupport.h"

namespace tavimo {
namespace {

// Any amount beyond +-255 pushes every byte to the same end, so limiting the amount first
// gives the result of an exact sum and keeps the per-pixel sum from overflowing 32 bits
// when the store holds an amount near the integer limits.
inline int32_t effectiveAmount(int32_t amount) { return std::clamp(amount, -255, 255); }

inline uint32_t added(uint32_t v, int32_t amount) {
  return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(v) + amount, 0, 255));
}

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
  effects::forEachPixelOfBuffer(pixels, height, bytesPerRow, [red, green, blue](uint32_t& b, uint32_t& g, uint32_t& r) {
    b = added(b, blue);
    g = added(g, green);
    r = added(r, red);
  });
}

std::string ColorAdditionProcessor::processorName() const { return "Colors"; }

void ColorAdditionProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
