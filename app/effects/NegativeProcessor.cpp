/*
 * Inverts a frame's colours in a single run over height x bytesPerRow bytes, row padding included,
 * either in place or from a separate source block.
 */
#include "NegativeProcessor.h"

#include "app/effects/ColourKernels.h"

namespace tavimo {

constinit const EffectDescriptor NegativeProcessor::descriptor{"xray", "X-Ray", makeProcessor<NegativeProcessor>, {}};

NegativeProcessor::NegativeProcessor(Size size) : ImageProcessor(size) {}

void NegativeProcessor::processPixels(uint8_t* pixels, uint32_t /*width*/, uint32_t height, uint32_t bytesPerRow) {
  // Widening height first keeps the product from wrapping at 32 bits where size_t is 64 bits wide.
  effects::invertColours(pixels, pixels, size_t{height} * bytesPerRow);
}

void NegativeProcessor::processPixelsFrom(const uint8_t* from, uint8_t* pixels, uint32_t /*width*/, uint32_t height,
                                          uint32_t bytesPerRow) {
  effects::invertColours(from, pixels, size_t{height} * bytesPerRow);
}

std::string NegativeProcessor::processorName() const { return std::string(descriptor.title); }

void NegativeProcessor::processContext(DrawingContext* /*context*/) {}

}  // namespace tavimo
