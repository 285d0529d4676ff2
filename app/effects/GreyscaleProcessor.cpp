#include "GreyscaleProcessor.h"

#include "app/effects/EffectSupport.h"

namespace tavimo {

GreyscaleProcessor::GreyscaleProcessor(Size size) : ImageProcessor(size) {}

void GreyscaleProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  effects::forEachPixelOfBuffer(pixels, height, bytesPerRow, [](uint32_t& b, uint32_t& g, uint32_t& r) {
    // The weights add up to 0.99, so the grey is at most 252 and needs no limit.
    const double v = (0.21 * static_cast<int32_t>(r) + 0.71 * static_cast<int32_t>(g)) + 0.07 * static_cast<int32_t>(b);
    const auto grey = static_cast<uint32_t>(static_cast<int32_t>(v));
    b = grey;
    g = grey;
    r = grey;
  });
}

std::string GreyscaleProcessor::processorName() const { return "Black & White"; }

void GreyscaleProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
