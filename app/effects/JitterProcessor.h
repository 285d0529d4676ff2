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
  // Reads a packed camera block row by row: no copy of the frame first, no ring of rows.
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;

 private:
  // The effect from `from` (a packed block) into `pixels`, or in place when `from` is null;
  // false when it wrote nothing (the frame stays as it was).
  bool jitter(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);
};

}  // namespace tavimo
