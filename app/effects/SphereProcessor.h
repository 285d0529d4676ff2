#pragma once

#include <vector>

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"
#include "app/effects/SplitChoice.h"
#include "app/effects/TableVector.h"

namespace tavimo {

// "Bulge": the picture as seen through a glass sphere. A pixel at distance d from the centre
// shows the source pixel in the same direction at distance d^2 / R, R being the larger half
// side; where that source falls outside the frame or on its first column or row, the pixel
// takes the colour of pixel (0, 0). The mapping depends only on the frame size and is worked
// out on the first frame, and again only when a frame of another size comes.
class SphereProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;

  explicit SphereProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  // Fetches straight from a packed camera block: no copy of the frame.
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  size_t tableBytes() const override;

 private:
  bool recalculate(uint32_t width, uint32_t height);
  // The effect from `from` (a packed block) into `pixels`, or in place when `from` is null;
  // false when it wrote nothing (the frame stays as it was).
  bool bulge(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);

  // Guarded by stateMutex(): for each pixel the source it shows, as a pixel number in packed
  // rows (row x width + column), for the frame size in tableWidth x tableHeight.
  effects::TableVector<uint32_t> preCalculations;
  uint32_t tableWidth = 0;
  uint32_t tableHeight = 0;
  effects::SplitChoice splitChoice_;  // guarded by stateMutex()
};

}  // namespace tavimo
