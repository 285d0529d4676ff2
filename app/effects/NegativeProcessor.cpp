#include "NegativeProcessor.h"

#include "app/effects/EffectSupport.h"

namespace tavimo {

NegativeProcessor::NegativeProcessor(Size size) : ImageProcessor(size) {}

void NegativeProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  effects::forEachPixelOfBuffer(pixels, height, bytesPerRow, [](uint32_t& b, uint32_t& g, uint32_t& r) {
    b = 255 - b;
    g = 255 - g;
    r = 255 - r;
  });
}

std::string NegativeProcessor::processorName() const { return "X-Ray"; }

void NegativeProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
