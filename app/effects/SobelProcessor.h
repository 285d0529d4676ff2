#pragma once

#include "app/effects/EffectDescriptor.h"
#include "app/effects/ImageProcessor.h"

namespace tavimo {

// "Outline": a two-colour drawing. Where the Sobel gradient of the grey level (the integer
// average of blue, green and red) over a pixel's 3 x 3 neighbourhood exceeds the stored
// threshold, the pixel becomes the foreground colour, elsewhere the background colour, each
// written as a whole 32-bit word. The one-pixel border keeps the incoming picture.
//
// Reads "Sobel_Threshold", "Sobel_BackgroundColorValue" and "Sobel_ForegroundColorValue" on
// every frame; keeps a process-wide frame copy of its own, apart from the base's.
class SobelProcessor : public ImageProcessor {
 public:
  static const EffectDescriptor descriptor;
  static constexpr std::string_view kThresholdKey = "Sobel_Threshold";
  // Each colour is a name, which only the colour list reads, and the packed value it stands for.
  static constexpr std::string_view kForegroundColorKey = "Sobel_ForegroundColor";
  static constexpr std::string_view kForegroundColorValueKey = "Sobel_ForegroundColorValue";
  static constexpr std::string_view kBackgroundColorKey = "Sobel_BackgroundColor";
  static constexpr std::string_view kBackgroundColorValueKey = "Sobel_BackgroundColorValue";

  // Stores the defaults (black on white, threshold 115) for keys that hold no value yet.
  explicit SobelProcessor(Size size);

  void processPixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow) override;
  // Takes the grey levels from a packed camera block and writes the outline into `pixels`: no copy first.
  void processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height,
                         uint32_t bytesPerRow) override;
  std::string processorName() const override;
  size_t tableBytes() const override;

 private:
  // The outline of `from` (a packed block, or null to work in place) into `pixels`; false
  // where nothing was written (too small a frame, no copy for the grey levels).
  bool outline(const uint8_t* from, uint8_t* pixels, uint32_t width, uint32_t height, uint32_t bytesPerRow);
  // Guarded by stateMutex().
  uint32_t threshold = 0;
  // threshold squared, limited to 32 bits: a threshold past 65535 admits no edge at all
  // rather than wrapping round to a small square.
  uint32_t compare = 0;
};

}  // namespace tavimo
