#pragma once

#include "app/effects/EffectSupport.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "Fingerprint": a wave pattern around the frame's centre. Every pixel takes its colour from
// V columns further right and V rows further down, V = trunc(r sin(atan2(dx, dy) + k r)) for
// the pixel's distance r from the centre and the stored degree k ("Moire_Degree"). The
// pattern is worked out once and again only when the stored degree or the frame size changes.
class MoireProcessor : public ImageProcessor {
 public:
  // Stores the default degree 1.0 when the key holds no value yet.
  explicit MoireProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  std::string processorName() const override;

 private:
  bool recalculate(uint32_t width, uint32_t height);

  // Guarded by stateMutex(). The table already holds the offset entries of the filter, each
  // displacement limited to the frame, so a frame costs one filter pass over it.
  effects::CentredTable preCalculations;
  double fDegree = 0.0;
};

}  // namespace tavimo
