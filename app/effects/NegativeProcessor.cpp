#include "NegativeProcessor.h"

#include "app/effects/ColourKernels.h"

namespace tavimo {

NegativeProcessor::NegativeProcessor(Size size) : ImageProcessor(size) {}

void NegativeProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  effects::invertColours(pixels, size_t{height} * bytesPerRow);
}

std::string NegativeProcessor::processorName() const { return "X-Ray"; }

void NegativeProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
