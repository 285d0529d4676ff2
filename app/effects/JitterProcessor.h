#pragma once

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "The Jitters": every pixel takes its colour from up to 10 columns and 10 rows away, the
// displacements drawn anew for every frame from the C library's unseeded random(): two start
// positions, then 320 horizontal and 320 vertical displacements, 642 draws a frame.
class JitterProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;

  explicit JitterProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  std::string processorName() const override;
};

}  // namespace tavimo
