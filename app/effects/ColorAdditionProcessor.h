#pragma once

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "Colors": adds the stored signed amounts "Color_Red", "Color_Green" and "Color_Blue" to
// each pixel's colour bytes, limited to 0 ... 255. The amounts are read once per frame.
// Works on the whole buffer, row padding included, and never writes the fourth byte.
class ColorAdditionProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;
  static constexpr std::string_view kRedKey = "Color_Red";
  static constexpr std::string_view kGreenKey = "Color_Green";
  static constexpr std::string_view kBlueKey = "Color_Blue";

  // Stores the amounts' defaults (150, 150, 50) for keys that hold no value yet.
  explicit ColorAdditionProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  void processContext(DrawingContext* context) override;
};

}  // namespace tavimo
