#pragma once

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "Pixels": square blocks of one colour each, every pixel of a block fetched from the top-left
// pixel of the block diagonally below and to the right, optionally with a one-pixel grid
// along the block borders. Block size "Pixel_PixelSize" and grid "Pixel_EnableGrid" are read
// afresh on every frame.
class PixelateProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;
  static constexpr std::string_view kPixelSizeKey = "Pixel_PixelSize";
  static constexpr std::string_view kEnableGridKey = "Pixel_EnableGrid";

  // Stores the defaults (block size 10, no grid) for keys that hold no value yet.
  explicit PixelateProcessor(Size size);

  // A stored block size below 1 has no blocks to cut: the frame is left unchanged.
  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  // Resolves its patterns from a packed camera block and lays them into `pixels`: no copy first.
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  void processContext(DrawingContext* context) override;

 private:
  // The effect from `from` (a packed block, or null to work in place) into `pixels`; false
  // where it wrote nothing (no blocks, no copy to hold the patterns).
  bool pixelate(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);
  int32_t pixelSize = 0;  // the block size of the frame being processed; under stateMutex()
};

}  // namespace tavimo
