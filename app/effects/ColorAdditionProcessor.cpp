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

constexpr EffectSetting kSettings[] = {
    {ColorAdditionProcessor::kRedKey, SettingKind::Integer, int32_t{150}, SettingControl::Slider, "Red", -255.0f,
     255.0f},
    {ColorAdditionProcessor::kGreenKey, SettingKind::Integer, int32_t{150}, SettingControl::Slider, "Green", -255.0f,
     255.0f},
    {ColorAdditionProcessor::kBlueKey, SettingKind::Integer, int32_t{50}, SettingControl::Slider, "Blue", -255.0f,
     255.0f},
};

}  // namespace

constinit const EffectDescriptor ColorAdditionProcessor::descriptor{"colors", "Colors",
                                                                    makeProcessor<ColorAdditionProcessor>, kSettings};

ColorAdditionProcessor::ColorAdditionProcessor(Size size) : ImageProcessor(size) { effects::storeDefaults(descriptor); }

void ColorAdditionProcessor::processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) {
  processPixelsFrom(pixels, pixels, width, height, bytesPerRow);
}

void ColorAdditionProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t /*width*/,
                                               uint32_t height, uint32_t bytesPerRow) {
  const UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const int32_t red = effectiveAmount(defaults.integerForKey(kRedKey));
  const int32_t green = effectiveAmount(defaults.integerForKey(kGreenKey));
  const int32_t blue = effectiveAmount(defaults.integerForKey(kBlueKey));
  effects::addToColours(from, pixels, size_t{height} * bytesPerRow, blue, green, red);
}

std::string ColorAdditionProcessor::processorName() const { return std::string(descriptor.title); }

void ColorAdditionProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
