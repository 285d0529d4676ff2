#pragma once

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "Black & White": blue, green and red all become the weighted grey
// trunc((0.21 R + 0.71 G) + 0.07 B), taken in double precision. Works on the whole buffer,
// row padding included, and never writes the fourth byte.
class GreyscaleProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;

  explicit GreyscaleProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  void processContext(DrawingContext* context) override;
};

}  // namespace tavimo
