#pragma once

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "Sepia": the classic sepia matrix over each pixel's incoming red, green and blue, in double
// precision, truncated and limited to 255. Works on the whole buffer, row padding included,
// and never writes the fourth byte.
class SepiaProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;

  explicit SepiaProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  void processContext(DrawingContext* context) override;
};

}  // namespace tavimo
